#include "morvel/utils/signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "morvel/utils/log.h"

namespace utils {

namespace {

std::atomic<int> received{0};
bool notified = false;  // the listeners were called (guarded by ListenersLock)

std::mutex& ListenersLock() {
  static auto* lock = new std::mutex;  // never destroyed: the watcher may outlive static objects
  return *lock;
}

std::vector<std::function<void()>>& Listeners() {
  static auto* listeners = new std::vector<std::function<void()>>;
  return *listeners;
}

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

void Watch(sigset_t set) {
  for (;;) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    int expected = 0;
    if (!received.compare_exchange_strong(expected, signal)) ::_exit(128 + signal);  // the second one
    std::vector<std::function<void()>> listeners;
    {
      std::lock_guard<std::mutex> hold(ListenersLock());
      listeners = Listeners();
      notified = true;
    }
    for (const auto& listener : listeners) listener();
  }
}

// Registered before anything else registers an exit handler, so it runs last: a signal that
// came after the run's last safe point still decides the status.
void StatusAtExit() {
  if (int signal = received.load()) {
    FlushStdout();
    std::fflush(stderr);
    ::_exit(128 + signal);
  }
}

}  // namespace

void HandleStopSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  sigset_t set = StopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::atexit(StatusAtExit);
  std::thread(Watch, set).detach();
}

int StopSignal() { return received.load(std::memory_order_acquire); }

void StopIfSignalled() {
  if (int signal = StopSignal()) StopBySignal(signal);
}

void OnStopSignal(std::function<void()> listener) {
  {
    std::lock_guard<std::mutex> hold(ListenersLock());
    if (!notified) {
      Listeners().push_back(std::move(listener));
      return;
    }
  }
  listener();  // the signal came already: as the watcher would have
}

const char* StopSignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

}  // namespace utils
