// Throw-away sshd hosts for tests: each host is a real /usr/sbin/sshd in its own mount and PID
// namespace, with its own tmpfs at the shared deployment root (the same path on two hosts is
// two places) and its own loopback address 127.0.0.N. Host and user keys are generated in a
// scratch folder; everything is stopped and removed when the object goes away, and a host dies
// with the process that started it even when a test crashes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace fleettest {

// The content of a file of this machine ("" when it cannot be read).
std::string Slurp(const std::string& path);
// Whether a process of this machine has text in its command line.
bool Running(const std::string& text);

class SshHosts {
 public:
  // Starts count hosts on 127.0.0.(first) upwards. When that is impossible here, Available()
  // is false and Why() says why.
  SshHosts(int count, int first = 2);
  ~SshHosts();
  SshHosts(const SshHosts&) = delete;
  SshHosts& operator=(const SshHosts&) = delete;

  bool Available() const { return why_.empty(); }
  const std::string& Why() const { return why_; }

  int Count() const { return static_cast<int>(hosts_.size()); }
  int Port() const { return port_; }
  const std::string& Address(int i) const { return hosts_[i].address; }
  // The deployment root: the same path on every host, each with its own tmpfs there.
  const std::string& Root() const { return root_; }
  const std::string& Scratch() const { return scratch_; }
  const std::string& UserKey() const { return userKey_; }
  const std::string& KnownHosts() const { return knownHosts_; }
  // The lines of an environment file by which the fleet scripts reach addresses (by default,
  // every host): FLEET_ADDRESSES (comma-separated), FLEET_PORT, FLEET_KEY and
  // FLEET_KNOWN_HOSTS, each ended by a newline.
  std::string ConnectionEnvs(const std::vector<std::string>& addresses) const;
  std::string ConnectionEnvs() const;

  // Runs argv inside host i's mount namespace; answers its standard output, or "<failed N>".
  std::string On(int i, const std::vector<std::string>& argv) const;
  // Shortcuts: the content of a file on host i ("" when missing), whether a path exists there.
  std::string Read(int i, const std::string& path) const;
  bool Exists(int i, const std::string& path) const;
  // The pid of host i's sshd group leader (to find its namespace), 0 when stopped.
  pid_t Pid(int i) const { return hosts_[i].pid; }

  // Kills host i and every process it started (its sessions too); its tmpfs goes with it.
  void Stop(int i);
  // Starts host i again (with an empty tmpfs); answers false when it did not come up.
  bool Start(int i);
  // Gives host i a new host key (restarting it); known_hosts keeps the old one.
  bool ChangeKey(int i);

 private:
  struct Host {
    std::string address;
    std::string config;
    std::string key;
    pid_t pid = 0;
  };
  bool Generate(const std::string& keyFile);
  void WriteKnownHosts();

  std::string why_;
  std::string scratch_;
  std::string root_;
  std::string userKey_;
  std::string knownHosts_;
  int port_ = 0;
  std::vector<Host> hosts_;
};

}  // namespace fleettest
