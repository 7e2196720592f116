#include "pour/compare_pool.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "fs/file_writer.h"
#include "morvel/utils/log.h"
#include "run.h"
#include "settings.h"

namespace local {

namespace {

ComparePool*& SharedPool() { return RunState::This().pool; }

// A task holds a few descriptors until it is applied (the source's duplicate while it runs, a
// staged file's until it is published): stay far below the limit of open files.
size_t OutstandingLimit() {
  struct rlimit files {};
  size_t open = ::getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 1024;
  return std::clamp<size_t>(open / 16, 4, 64);
}

// Waking a sleeping thread costs more than comparing a small file: a worker out of tasks looks
// for a new one this long before it sleeps, and a sleeping worker is woken once this many tasks
// wait (or the submitter waits for one).
constexpr auto kLookBeforeSleeping = std::chrono::microseconds(50);
constexpr size_t kWakeFor = 4;
// A process that merely has idle threads measured slower (a first pour: 4%), so a worker without
// work this long ends; the next task starts it again.
constexpr auto kIdleLife = std::chrono::milliseconds(2);

// WaitUntilRan's index for "until no task is running".
constexpr size_t kNoTask = static_cast<size_t>(-1);

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

driverbottom::Error ReadCompareThreads(int& threads) {
  const char* chosen = std::getenv("MORVEL_LOCAL_COMPARE");
  long n = 0;
  if (chosen != nullptr && std::strcmp(chosen, "serial") == 0) {
    threads = 0;
  } else if (chosen != nullptr && *chosen != '\0') {
    if (!ParseWholeNumber(chosen, 16, n))
      return driverbottom::Error::New(
          "local: MORVEL_LOCAL_COMPARE must be serial or a number of threads from 0 to 16 (unset or empty: the "
          "default)");
    threads = static_cast<int>(n);
  } else {
    // The walk itself (opening each source file) is the slower half with two workers: more of
    // them measured no faster, only busier (docs/performance.md, "Pours").
    unsigned hardware = std::thread::hardware_concurrency();
    threads = hardware <= 1 ? 0 : hardware == 2 ? 1 : 2;
  }
  return driverbottom::Error();
}

int ChosenCompareThreads() {
  int threads = 0;
  if (driverbottom::Error err = ReadCompareThreads(threads)) utils::Stop(err.Text());
  return threads;
}

// The wrappers put around the log output and the stop hook while tasks are outstanding. On the
// submitting thread, a line logged (or a stop) outside an Apply first applies every outstanding
// task, as they would have been applied by then; a stop also discards what is left.
struct poolHooks {
  static bool Applies(ComparePool* pool) {
    return pool != nullptr && std::this_thread::get_id() == pool->owner_;
  }

  // Counts the pool as inside a hook while it lives (a stop may leave by an exception).
  struct inside {
    int& count;
    explicit inside(int& c) : count(c) { count++; }
    ~inside() { count--; }
  };

  struct log {
    utils::LogOutput next;
    void operator()(std::string_view line) {
      ComparePool* pool = SharedPool();
      if (Applies(pool) && !pool->applying_ && pool->SubmitterQueued() > 0) {
        inside during(pool->inHook_);
        pool->ApplyAll();
      }
      next(line);
    }
  };

  struct stop {
    utils::StopHook next;
    void operator()(const utils::Stopped& stopped) {
      ComparePool* pool = SharedPool();
      if (Applies(pool)) {
        inside during(pool->inHook_);
        // A stop among them comes back here, applying. A stop signal applies nothing: what
        // is outstanding is discarded.
        if (!pool->applying_ && stopped.status < 128) pool->ApplyAll();
        pool->DiscardAll();
      }
      if (next) next(stopped);
    }
  };
};

ComparePool* ComparePool::Shared(int threads) {
  if (threads <= 0) return nullptr;
  if (SharedPool() == nullptr) SharedPool() = new ComparePool(threads);  // lives as long as the process
  return SharedPool();
}

ComparePool::ComparePool(int threads)
    : threads_(threads),
      limit_(OutstandingLimit()),
      workers_(static_cast<size_t>(threads)),
      ended_(static_cast<size_t>(threads), true) {}

void ComparePool::Work(size_t slot) {
  utils::UniqueLock lock(mutex_);
  for (;;) {
    if (nextRun_ == queue_.size()) {
      lock.Unlock();
      const auto until = std::chrono::steady_clock::now() + kLookBeforeSleeping;
      while (waiting_.load(std::memory_order_relaxed) == 0 && std::chrono::steady_clock::now() < until) Pause();
      lock.Lock();
      sleeping_++;
      const auto deadline = std::chrono::steady_clock::now() + kIdleLife;
      bool got = true;
      while (nextRun_ == queue_.size()) {
        if (lock.WaitUntil(work_, deadline) == std::cv_status::timeout) {
          got = nextRun_ < queue_.size();
          break;
        }
      }
      sleeping_--;
      if (!got) {
        // Ends holding the lock and seeing no task: Submit, which queues a task and counts the
        // live workers under the same lock, starts this slot again.
        live_--;
        ended_[slot] = true;
        return;
      }
    }
    Entry* next = &queue_[nextRun_++];  // stays in place: the queue only grows at its end
    waiting_--;
    running_++;
    lock.Unlock();
    next->task->Run();
    lock.Lock();
    next->ran = true;
    running_--;
    if (submitterWaits_) done_.notify_one();
  }
}

void ComparePool::Submit(std::unique_ptr<PoolTask> task) {
  owner_ = std::this_thread::get_id();
  if (SubmitterQueued() >= limit_) ApplyFront();
  if (!hooked_) InstallHooks();
  utils::UniqueLock lock(mutex_);
  queue_.push_back({std::move(task), false});
  waiting_++;
  // Started with the first task (a copy into new directories runs as a process with one
  // thread), and again once they ended for want of work. Under the same lock as the task is
  // queued: a worker ends only holding the lock and seeing no task, so it cannot end between
  // the count of live workers and this task.
  if (live_ < threads_) {
    PrepareWriterThreads();
    StartWorkers();
  }
  if (sleeping_ > 0 && static_cast<size_t>(waiting_) >= kWakeFor) work_.notify_one();
}

void ComparePool::StartWorkers() {
  for (size_t slot = 0; slot < workers_.size() && live_ < threads_; slot++) {
    if (!ended_[slot]) continue;
    // An ended worker gave up the lock for good, which this thread holds now: joining it only
    // waits for its thread to exit.
    if (workers_[slot].joinable()) workers_[slot].join();
    ended_[slot] = false;
    live_++;
    workers_[slot] = std::jthread([this, slot] { Work(slot); });
  }
}

bool ComparePool::Ran(size_t index) const { return index == kNoTask ? running_ == 0 : queue_[index].ran; }

void ComparePool::WaitUntilRan(utils::UniqueLock& lock, size_t index) {
  if (Ran(index)) return;
  if (sleeping_ > 0) work_.notify_all();
  submitterWaits_ = true;
  while (!Ran(index)) lock.Wait(done_);
  submitterWaits_ = false;
}

void ComparePool::ApplyFront() {
  std::unique_ptr<PoolTask> task;
  {
    utils::UniqueLock lock(mutex_);
    WaitUntilRan(lock, 0);
    task = std::move(queue_.front().task);
    queue_.pop_front();
    nextRun_--;
  }
  struct applying {
    bool& flag;
    explicit applying(bool& f) : flag(f) { flag = true; }
    ~applying() { flag = false; }
  } during(applying_);
  task->Apply();
}

void ComparePool::ApplyAll() {
  while (SubmitterQueued() > 0) ApplyFront();
}

void ComparePool::Settle() {
  ApplyAll();
  if (inHook_ == 0) RemoveHooks();
}

void ComparePool::DiscardAll() {
  std::vector<std::unique_ptr<PoolTask>> tasks;
  {
    utils::UniqueLock lock(mutex_);
    while (queue_.size() > nextRun_) {  // not started: no worker takes them now
      tasks.push_back(std::move(queue_.back().task));
      queue_.pop_back();
      waiting_--;
    }
    WaitUntilRan(lock, kNoTask);
    for (Entry& e : queue_) tasks.push_back(std::move(e.task));
    queue_.clear();
    nextRun_ = 0;
  }
  for (auto& task : tasks) task->Discard();
}

void ComparePool::InstallHooks() {
  hooked_ = true;
  utils::LogOutput output = utils::SetLogOutput(nullptr);
  utils::SetLogOutput(poolHooks::log{std::move(output)});
  utils::StopHook hook = utils::SetStopHook(nullptr);
  utils::SetStopHook(poolHooks::stop{std::move(hook)});
}

// Only what is still the pool's own is taken away; a hook put over it since stays.
void ComparePool::RemoveHooks() {
  if (!hooked_) return;
  hooked_ = false;
  utils::LogOutput output = utils::SetLogOutput(nullptr);
  if (auto* ours = output.target<poolHooks::log>()) {
    utils::SetLogOutput(std::move(ours->next));
  } else {
    utils::SetLogOutput(std::move(output));
  }
  utils::StopHook hook = utils::SetStopHook(nullptr);
  if (auto* ours = hook.target<poolHooks::stop>()) {
    utils::SetStopHook(std::move(ours->next));
  } else {
    utils::SetStopHook(std::move(hook));
  }
}

}  // namespace local
