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
#include <thread>
#include <vector>

#include "morvel/driverbottom/error.h"
#include "morvel/utils/thread_annotations.h"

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
  //
  // Who touches what: one thread submits and applies (the owner: the first to submit); the
  // workers only run tasks. The queue and the counts below are guarded by the pool's mutex;
  // the queue's entries are added and removed only by the owner, which therefore reads its
  // length without the lock (SubmitterQueued). The owner's own state (applying, hooks) is
  // never touched by a worker. The workers' threads belong to the pool: a worker that ended
  // when idle is joined before its slot starts a new one.
  static ComparePool* Shared(int threads);

  // Queues task; may first apply earlier tasks when too many are outstanding.
  void Submit(std::unique_ptr<PoolTask> task);
  // Applies every outstanding task in order, then takes the pool's hooks away.
  void Settle();
  // Applies every outstanding task in order (the hooks stay: for paths already inside a hook).
  void ApplyAll();
  bool Idle() const { return SubmitterQueued() == 0; }

  ComparePool(const ComparePool&) = delete;
  ComparePool& operator=(const ComparePool&) = delete;

 private:
  explicit ComparePool(int threads);
  // A worker's loop, in slot; it ends when idle for a while.
  void Work(size_t slot) EXCLUDES(mutex_);
  // Waits for the oldest task to have run, and applies it.
  void ApplyFront() EXCLUDES(mutex_);
  // Wakes the workers if they sleep and waits until the task at index ran (index npos: until
  // no task is running).
  void WaitUntilRan(utils::UniqueLock& lock, size_t index) REQUIRES(mutex_);
  bool Ran(size_t index) const REQUIRES(mutex_);
  // Starts a worker in every slot whose worker ended (joining the ended one first).
  void StartWorkers() REQUIRES(mutex_);
  // Stops the workers from starting queued tasks, waits for the running ones and discards
  // every queued task.
  void DiscardAll() EXCLUDES(mutex_);
  // The length of the queue, on the owner's thread: it alone adds and removes entries, so its
  // reading needs no lock (a worker only marks an entry as run, under the lock).
  size_t SubmitterQueued() const NO_THREAD_SAFETY_ANALYSIS { return queue_.size(); }
  void InstallHooks();
  void RemoveHooks();
  friend struct poolHooks;

  const int threads_;
  const size_t limit_;  // outstanding tasks at most
  utils::Mutex mutex_;
  std::condition_variable work_;  // a task to run, for the workers
  std::condition_variable done_;  // a task ran, for the submitter
  struct Entry {
    std::unique_ptr<PoolTask> task;
    bool ran = false;
  };
  // Tasks from the oldest not yet applied; the first nextRun_ of them were handed to a worker
  // (in order). Only the submitting thread adds and removes them, under mutex_.
  std::deque<Entry> queue_ GUARDED_BY(mutex_);
  size_t nextRun_ GUARDED_BY(mutex_) = 0;
  std::atomic<int> waiting_{0};  // queued tasks not handed to a worker yet (read unlocked to spin)
  size_t running_ GUARDED_BY(mutex_) = 0;
  int sleeping_ GUARDED_BY(mutex_) = 0;             // workers waiting on work_
  bool submitterWaits_ GUARDED_BY(mutex_) = false;  // the submitter waits on done_
  int live_ GUARDED_BY(mutex_) = 0;                 // workers running; each ends when idle for a while
  // The workers' threads, one slot each; ended_[slot]: its worker ended (or never started).
  std::vector<std::jthread> workers_ GUARDED_BY(mutex_);
  std::vector<bool> ended_ GUARDED_BY(mutex_);
  // The owner's own.
  std::thread::id owner_;  // the thread that submits and applies
  bool applying_ = false;  // in an Apply
  int inHook_ = 0;         // in one of the pool's hooks
  bool hooked_ = false;
};

}  // namespace local
