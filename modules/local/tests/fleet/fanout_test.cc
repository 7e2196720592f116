// The fleet's fan-out: how many machines of a group are worked on at once, with and without
// --parallel. The machines are addresses where nothing listens (their masters fail at once);
// the work only counts who is in it at the same time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
  // Machines not yet connected: every master starts at once, the work stays within the bound.
  std::vector<std::string> fresh;
  for (int i = 0; i < 6; i++) fresh.push_back("127.0.0." + std::to_string(220 + i));
  EXPECT_EQ(MostAtOnce(remote::ObtainGroup("fresh", fresh, nowhere, &parallel), 3), 2);
  EXPECT_EQ(remote::DefaultBound(6), 6);
  EXPECT_EQ(remote::DefaultBound(100), remote::kDefaultParallel);
  EXPECT_EQ(remote::DefaultBound(0), 1);
  remote::RemoveControlDir();
}

// A machine that answers fast is worked on without waiting for another one's connection: here
// machine 0 (nothing listens: refused at once) and machine 1, whose listener accepts and says
// nothing until machine 0's work has run (or, failing that, for 3 seconds), then hangs up.
TEST(FleetFanOut, AMachineIsWorkedOnAsSoonAsItsOwnMasterIsUp) {
  for (int parallel : {0, 1}) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = ::inet_addr("127.0.0.211");
    socklen_t size = sizeof at;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size), 0);
    std::atomic<bool> zeroDone{false}, heldToTheEnd{false};
    std::thread silent([&] {
      const int peer = ::accept(listener, nullptr, nullptr);
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
      while (!zeroDone && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      heldToTheEnd = !zeroDone;
      if (peer >= 0) ::close(peer);
    });
    remote::HostSettings settings{"nobody", ntohs(at.sin_port), "", ""};
    remote::Group* group = remote::ObtainGroup("pipelined" + std::to_string(parallel),
                                               {"127.0.0.210", "127.0.0.211"}, settings, &parallel);
    std::atomic<int> worked{0};
    remote::FanOut(group, [&](size_t i, remote::Connection&) {
      if (i == 0) zeroDone = true;
      ++worked;
    });
    silent.join();
    ::close(listener);
    EXPECT_EQ(worked.load(), 2);
    EXPECT_FALSE(heldToTheEnd) << "machine 0 waited for machine 1's connection (--parallel " << parallel << ")";
  }
  remote::RemoveControlDir();
}

}  // namespace
