#pragma once
// The tests' ways into the commit: a function the output set calls inside its window, between
// the first and the second final name, with the handled signals blocked (nothing by default; the
// tests widen the window with it); a function it calls at every step of the commit, named (the
// tests end the process there); and the calls it may use to give a file its final name, narrowed
// to those of a file system that cannot exchange names, or cannot link files either.

#include <string>

namespace o3avk::output {

void set_commit_window_hook(void (*hook)());

// Steps: "temporaries closed", "journal written", "NAME: earlier file linked aside" or "NAME:
// earlier file moved aside" (where names are not exchanged), "NAME in place", "NAME removed" (a
// product the run does not write), "all in place", "journal removed"; NAME as messages show it.
void set_commit_step_hook(void (*hook)(const std::string& step));

void set_commit_calls(bool exchange, bool link);

}  // namespace o3avk::output
