#pragma once
// The tests' way into the commit window: a function the output set calls there, between the
// first and the second final name, with the handled signals blocked. Nothing by default; the
// tests widen the window with it.

namespace o3avk::output {

void set_commit_window_hook(void (*hook)());

}  // namespace o3avk::output
