#include "output/signals.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace o3avk::output {

namespace {

// Temporary files being written, for the signal handler; a lock-free atomic pointer may be read
// there.
constexpr int max_pending = 4;
std::atomic<const char*> pending_paths[max_pending];

}  // namespace

void register_pending(const char* path) {
  for (auto& slot : pending_paths) {
    const char* expected = nullptr;
    if (slot.compare_exchange_strong(expected, path)) return;
  }
}

void unregister_pending(const char* path) {
  for (auto& slot : pending_paths) {
    const char* expected = path;
    if (slot.compare_exchange_strong(expected, nullptr)) return;
  }
}

namespace {

constexpr int handled_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// While the outputs take their names (SignalsBlocked), a handled signal that another thread
// takes (a thread of the program's own, in the Python module) waits for the window's end.
std::atomic<int> windows_open{0};
std::atomic<int> deferred_signal{0};

extern "C" void remove_pending_and_reraise(int signal_number) {
  if (windows_open.load() > 0) {
    deferred_signal.store(signal_number);
    return;
  }
  for (auto& slot : pending_paths)
    if (const char* path = slot.load()) ::unlink(path);
  // The signal is blocked while its handler runs: with the default action back, it ends the
  // process as soon as the handler returns.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  ::raise(signal_number);
}

}  // namespace

SignalsBlocked::SignalsBlocked() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : handled_signals) sigaddset(&set, s);
  ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
  ++windows_open;
}

SignalsBlocked::~SignalsBlocked() {
  if (--windows_open == 0)
    if (const int signal_number = deferred_signal.exchange(0)) remove_pending_and_reraise(signal_number);
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

TerminationHandled::TerminationHandled() {
  for (const int signal_number : {SIGTERM, SIGHUP}) {
    struct sigaction previous {};
    if (::sigaction(signal_number, nullptr, &previous) != 0 || (previous.sa_flags & SA_SIGINFO) != 0 ||
        previous.sa_handler != SIG_DFL)
      continue;
    struct sigaction action {};
    action.sa_handler = remove_pending_and_reraise;
    sigemptyset(&action.sa_mask);
    for (int s : handled_signals) sigaddset(&action.sa_mask, s);
    if (::sigaction(signal_number, &action, nullptr) == 0) installed_.push_back(signal_number);
  }
}

TerminationHandled::~TerminationHandled() {
  for (const int signal_number : installed_) {
    struct sigaction now {};
    if (::sigaction(signal_number, nullptr, &now) != 0 || now.sa_handler != remove_pending_and_reraise) continue;
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(signal_number, &default_action, nullptr);
  }
}

void install_signal_handlers() {
  for (int signal_number : handled_signals) {
    struct sigaction previous {};
    if (::sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = remove_pending_and_reraise;
    sigemptyset(&action.sa_mask);
    for (int s : handled_signals) sigaddset(&action.sa_mask, s);
    ::sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace o3avk::output
