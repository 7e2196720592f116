// The fleet's fan-out: how many machines of a group are worked on at once, with and without
// --parallel. The machines are addresses where nothing listens (their masters fail at once);
// the work only counts who is in it at the same time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "remote/fleet.h"

namespace {

// The most machines that were in work at once when every one waits (up to a second) until
// awaited of them have been in it at once.
int MostAtOnce(remote::Group* group, int awaited) {
  std::atomic<int> in{0}, most{0};
  remote::FanOut(group, [&](size_t, remote::Connection&) {
    int now = ++in;
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (most.load() < awaited && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    --in;
  });
  return most.load();
}

TEST(FleetFanOut, WithoutParallelEveryMachineOfAGroupIsWorkedOnAtOnceUpToTheCap) {
  remote::HostSettings nowhere{"nobody", 1, "", ""};  // port 1: refused at once
  std::vector<std::string> six;
  for (int i = 0; i < 6; i++) six.push_back("127.0.0." + std::to_string(200 + i));
  int parallel = 0;  // not given
  remote::Group* group = remote::ObtainGroup("wide", six, nowhere, &parallel);
  EXPECT_EQ(MostAtOnce(group, 6), 6);
  parallel = 2;
  EXPECT_EQ(MostAtOnce(group, 2), 2);
  EXPECT_EQ(remote::DefaultBound(6), 6);
  EXPECT_EQ(remote::DefaultBound(100), remote::kDefaultParallel);
  EXPECT_EQ(remote::DefaultBound(0), 1);
  remote::RemoveControlDir();
}

}  // namespace
