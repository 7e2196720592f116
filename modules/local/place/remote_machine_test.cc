// A machine of a real sshd host answers as this machine does (place/machine_contract.h).
#include "place/remote_machine.h"

#include <gtest/gtest.h>

#include "place/machine_contract.h"
#include "remote/connection.h"
#include "remote/fleet.h"
#include "tests/fleet/sshhosts.h"

namespace {

TEST(RemoteMachine, AnswersAsEveryMachineMust) {
  // An address of its own: the other fleet tests start their hosts from 127.0.0.2 at the same
  // time, and two hosts on one address and port would answer for each other.
  fleettest::SshHosts hosts(1, 120);
  if (!hosts.Available()) GTEST_SKIP() << hosts.Why();
  remote::HostSettings settings;
  settings.user = "root";
  settings.port = hosts.Port();
  settings.identity = hosts.UserKey();
  settings.knownHosts = hosts.KnownHosts();
  remote::Group group("web", {hosts.Address(0)}, settings);
  local::RemoteMachine machine(group.Machines()[0].get());
  EXPECT_EQ(machine.Name(), "web " + hosts.Address(0));
  const std::string root = hosts.Root() + "/contract";
  ASSERT_EQ(hosts.On(0, {"mkdir", root}), "");
  auto run = [&](const std::string& command) { ASSERT_EQ(hosts.On(0, {"sh", "-c", command}), "") << command; };
  local::contract::CheckMachineContract(machine, root, run);
  ASSERT_EQ(hosts.On(0, {"mkdir", root + "/programs"}), "");
  local::contract::CheckRunProgram(machine, root + "/programs", run);
  const std::string files = hosts.Root() + "/files";
  ASSERT_EQ(hosts.On(0, {"mkdir", files}), "");
  local::contract::CheckFileContract(machine, files, run);
  group.Machines()[0]->connection.Close();
  remote::RemoveControlDir();
}

}  // namespace
