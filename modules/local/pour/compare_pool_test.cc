// The comparison pool's own contract: every task submitted runs and is applied, in order, also
// when its workers have just ended for want of work.
#include "pour/compare_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

namespace {

struct countingTask : local::PoolTask {
  std::atomic<bool> ran{false};
  int& applied;
  int expected;
  countingTask(int& a, int e) : applied(a), expected(e) {}
  void Run() override { ran = true; }
  void Apply() override {
    EXPECT_TRUE(ran);
    EXPECT_EQ(applied, expected);
    applied++;
  }
  void Discard() override { ADD_FAILURE() << "a task was discarded"; }
};

// Workers end after a short idle spell and the next task starts them again: a task submitted
// just as the last of them ends must still be run. Copies of one file each, a little more than
// that spell apart, meet that moment again and again; a task left without a worker would leave
// the submitter waiting for ever, so the rounds run under a watchdog.
TEST(ComparePool, ATaskSubmittedAsTheWorkersEndStillRuns) {
  local::ComparePool* pool = local::ComparePool::Shared(2);
  ASSERT_NE(pool, nullptr);
  auto rounds = std::async(std::launch::async, [pool] {
    int applied = 0;
    for (int round = 0; round < 400; round++) {
      std::this_thread::sleep_for(std::chrono::microseconds(1900 + 25 * (round % 16)));
      pool->Submit(std::make_unique<countingTask>(applied, applied));
      pool->Settle();
    }
    return applied;
  });
  if (rounds.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "a submitted task was never run: the submitter waits for ever";
    std::_Exit(1);  // the waiting thread cannot be joined
  }
  EXPECT_EQ(rounds.get(), 400);
}

}  // namespace
