// Concurrency rules the compiler checks: Clang's thread-safety attributes, as macros that are
// empty for other compilers, and a mutex and its locks that carry them (the standard library's
// std::mutex carries none in libstdc++).
//
// A member marked GUARDED_BY(mu) may be read or written only while mu is held; a function
// marked REQUIRES(mu) is called only with mu held, EXCLUDES(mu) only without it. The clang
// build (-Wthread-safety, an error there) refuses code that breaks them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define MORVEL_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define MORVEL_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) MORVEL_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY MORVEL_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) MORVEL_THREAD_ATTRIBUTE(guarded_by(x))
#define PT_GUARDED_BY(x) MORVEL_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define REQUIRES(...) MORVEL_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) MORVEL_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) MORVEL_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) MORVEL_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define RETURN_CAPABILITY(x) MORVEL_THREAD_ATTRIBUTE(lock_returned(x))
// For the few functions whose rule the analysis cannot express; each says in a comment why it
// is safe.
#define NO_THREAD_SAFETY_ANALYSIS MORVEL_THREAD_ATTRIBUTE(no_thread_safety_analysis)

namespace utils {

// std::mutex as a capability the analysis knows.
class CAPABILITY("mutex") Mutex {
 public:
  void Lock() ACQUIRE() { mutex_.lock(); }
  void Unlock() RELEASE() { mutex_.unlock(); }

 private:
  friend class UniqueLock;
  std::mutex mutex_;
};

// Holds a Mutex from its construction to its destruction, and may let it go and take it again
// meanwhile (Unlock, Lock) or wait on a condition variable with it (Wait, WaitUntil: the mutex
// is held again when they return).
class SCOPED_CAPABILITY UniqueLock {
 public:
  explicit UniqueLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~UniqueLock() RELEASE() {}
  UniqueLock(const UniqueLock&) = delete;
  UniqueLock& operator=(const UniqueLock&) = delete;

  void Lock() ACQUIRE() { lock_.lock(); }
  void Unlock() RELEASE() { lock_.unlock(); }

  void Wait(std::condition_variable& condition) { condition.wait(lock_); }
  template <class Clock, class Duration>
  std::cv_status WaitUntil(std::condition_variable& condition,
                           const std::chrono::time_point<Clock, Duration>& deadline) {
    return condition.wait_until(lock_, deadline);
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace utils
