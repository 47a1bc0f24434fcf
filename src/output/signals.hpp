#pragma once
// The signals that end a run (SIGINT, SIGTERM, SIGHUP, SIGPIPE): each removes the temporaries of
// the outputs being written before the process ends by it, as it would have, and the commit holds
// them back while the outputs take their final names.

#include <csignal>
#include <vector>

namespace o3avk::output {

// Installs the handlers. A signal that was ignored when the tool started (nohup, a background
// job) stays ignored.
void install_signal_handlers();

// A temporary the handlers remove, from its creation until it is gone (the path must outlive it).
void register_pending(const char* path);
void unregister_pending(const char* path);

// The handled signals held back for the life of the object, in the calling thread (the only one
// the run has when it commits, or creates a temporary); one that another thread takes meanwhile
// through the handlers waits for the object's end.
class SignalsBlocked {
 public:
  SignalsBlocked();
  ~SignalsBlocked();
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

// For a run inside a program of its own (the Python module): for the life of the object,
// SIGTERM and SIGHUP, where they still have their default action (ending the process), first
// remove the temporaries, as the tool's handlers do; a program's own handlers are left alone.
class TerminationHandled {
 public:
  TerminationHandled();
  ~TerminationHandled();
  TerminationHandled(const TerminationHandled&) = delete;
  TerminationHandled& operator=(const TerminationHandled&) = delete;

 private:
  std::vector<int> installed_;
};

}  // namespace o3avk::output
