// One machine of a group, reached with OpenSSH over one master connection.
#pragma once

#include <string>
#include <vector>

#include "process.h"

namespace remote {

// How a group's machines are reached; shared by every address of the group.
struct HostSettings {
  std::string user;        // empty: ssh's own default
  int port = 0;            // 0: ssh's own default
  std::string identity;    // empty: ssh's own keys and agent
  std::string knownHosts;  // empty: the user's known_hosts
};

// An error text when address cannot name one machine for ssh (empty, or white space, quotes,
// shell characters, or a leading dash that ssh would read as an option); empty when usable.
std::string CheckAddress(const std::string& address);
// The same for a user name.
std::string CheckUser(const std::string& user);

// The run's private folder (the fleet's PrivateFolder, private_dirs.h, which the run object
// holds): made on first use, "" when it cannot be made; RemoveControlDir removes it.
std::string ControlDir();
void RemoveControlDir();

// One machine. Run and Open may be called from any thread, but not for the same machine at once.
class Connection {
 public:
  Connection(std::string group, std::string address, const HostSettings& settings);

  // "GROUP ADDRESS", as reports name the machine.
  const std::string& Name() const { return name_; }
  const std::string& Address() const { return address_; }

  // Starts the master connection unless it runs already. Answers why it could not, or "" (the
  // answer is kept: a failed start is not tried again).
  std::string Open();
  // Whether Open was called (and answered).
  bool Attempted() const { return open_ || !openError_.empty(); }
  // Runs argv on the machine over the master, with input on its standard input.
  ProcessResult Run(const std::vector<std::string>& argv, const std::string& input = "");
  // The ssh program and its options, as a command line for rsync's -e: only words we made.
  std::string RsyncShell() const;
  // ADDRESS:PATH as rsync reads it.
  std::string RsyncTarget(const std::string& path) const;
  // Ends the master connection, if one was started.
  void Close();

 private:
  std::vector<std::string> Options() const;

  std::string name_;
  std::string address_;
  HostSettings settings_;
  std::string controlPath_;
  std::string identityLink_;
  std::string knownHostsLink_;
  bool open_ = false;
  std::string openError_;
};

}  // namespace remote
