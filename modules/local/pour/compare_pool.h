// Files of a copy compared (and staged, when they differ) on a few threads while the walk goes on.
//
// The walk hands the destination one file at a time and wants nothing back, so a copy submits
// each file as a task. Its Run, on a worker, does the work nobody can see: it compares the file
// with the one in place and, when they differ, writes the temporary file. Its Apply, on the
// thread that submitted it and in the order of submission, does everything a run can observe:
// log lines, counts, mode changes, staging for publication, a stop. Outstanding tasks are
// applied before anything else is logged and before the program stops (while tasks are
// outstanding the pool wraps the log output and the stop hook), and at the destination's own
// points (destination.cc); a stop in an Apply discards every later task first. So a run logs,
// counts, changes and stops exactly as when each file is handled on the spot.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "morvel/driverbottom/error.h"

namespace local {

class PoolTask {
 public:
  virtual ~PoolTask() = default;
  // On a worker. Never logs, never stops, and leaves nothing under a final name.
  virtual void Run() = 0;
  // On the submitting thread, in submission order, after Run: makes the outcome happen. May log
  // and stop the program (it cleans up what it holds first).
  virtual void Apply() = 0;
  // On the submitting thread instead of Apply, when the program stops before its turn: undoes
  // what Run prepared, or releases what the task holds when Run never started.
  virtual void Discard() = 0;
};

// From MORVEL_LOCAL_COMPARE: "serial" for none (each file compared on the spot), a number from
// 0 to 16 for that many workers; unset or empty: 2, 1 on two hardware threads, none on one. Any
// other value stops the program.
int ChosenCompareThreads();

// The same, or the error that names the variable and the values it takes.
driverbottom::Error ReadCompareThreads(int& threads);

class ComparePool {
 public:
  // The process's pool (made for threads workers at the first call, which later calls share;
  // they start with its first task and end when idle); nullptr when threads is 0.
  static ComparePool* Shared(int threads);

  // Queues task; may first apply earlier tasks when too many are outstanding.
  void Submit(std::unique_ptr<PoolTask> task);
  // Applies every outstanding task in order, then takes the pool's hooks away.
  void Settle();
  // Applies every outstanding task in order (the hooks stay: for paths already inside a hook).
  void ApplyAll();
  bool Idle() const { return queue_.empty(); }

  ComparePool(const ComparePool&) = delete;
  ComparePool& operator=(const ComparePool&) = delete;

 private:
  explicit ComparePool(int threads);
  void Work();
  // Waits for the oldest task to have run, and applies it.
  void ApplyFront();
  template <class Condition>
  void WaitFor(std::unique_lock<std::mutex>& lock, Condition done);
  // Stops the workers from starting queued tasks, waits for the running ones and discards
  // every queued task.
  void DiscardAll();
  void InstallHooks();
  void RemoveHooks();
  friend struct poolHooks;

  const int threads_;
  const size_t limit_;  // outstanding tasks at most
  std::mutex mutex_;
  std::condition_variable work_;  // a task to run, for the workers
  std::condition_variable done_;  // a task ran, for the submitter
  struct entry {
    std::unique_ptr<PoolTask> task;
    bool ran = false;
  };
  // Tasks from the oldest not yet applied; the first nextRun_ of them were handed to a worker
  // (in order). Only the submitting thread adds and removes them, under mutex_.
  std::deque<entry> queue_;
  size_t nextRun_ = 0;
  std::atomic<int> waiting_{0};  // queued tasks not handed to a worker yet (read unlocked to spin)
  size_t running_ = 0;
  int sleeping_ = 0;             // workers waiting on work_
  bool submitterWaits_ = false;  // the submitter waits on done_
  std::thread::id owner_;  // the thread that submits and applies
  bool applying_ = false;  // in an Apply
  int inHook_ = 0;         // in one of the pool's hooks
  bool hooked_ = false;
  int live_ = 0;  // workers running (detached; each ends when idle for a while)
};

}  // namespace local
