/*
 * Keeps one ssh master connection per host and sends commands and rsync through its control
 * socket, so that a host is logged in to once. The constructor fixes the socket's path, and every
 * ssh command line is built on Options, so they all meet at that socket. Open comes before Run and
 * the rsync calls, and Close ends the master.
 */
#include "connection.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "mux.h"
#include "private_dirs.h"
#include "quote.h"
#include "run.h"

namespace remote {

namespace {

bool SafeNameChar(char c, bool allowColon) {
  // Brackets and the percent sign come with the colon, for IPv6 addresses such as [fe80::1%eth0].
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_' || (allowColon && (c == ':' || c == '[' || c == ']' || c == '%'));
}

std::string CheckName(const std::string& text, const char* what, bool allowColon) {
  if (text.empty()) return std::string("an empty ") + what;
  // ssh would read a leading dash as an option.
  if (text[0] == '-') return std::string("the ") + what + " " + text + " begins with a dash";
  for (char c : text)
    if (!SafeNameChar(c, allowColon))
      return std::string("the ") + what + " \"" + text + "\" holds a character that is not allowed";
  return "";
}

}  // namespace

// An "@" is refused in both, so a user cannot be slipped in with the address.
std::string CheckAddress(const std::string& address) { return CheckName(address, "address", true); }
std::string CheckUser(const std::string& user) { return CheckName(user, "user", false); }

std::string ControlDir() { return local::RunState::This().fleet.folder.Path(); }

void RemoveControlDir() { local::RunState::This().fleet.folder.Remove(); }

Connection::Connection(std::string group, std::string address, const HostSettings& settings)
    : name_(group + " " + address), address_(std::move(address)), settings_(settings) {
  const std::string dir = ControlDir();
  // The serial keeps the names of connections apart in the shared directory: 3 gives c3, identity3
  // and known_hosts3.
  int n = local::RunState::This().fleet.folder.NextSerial();
  controlPath_ = dir + "/c" + std::to_string(n);
  // The script's file names are reached through links of fixed names, so that no option
  // string ever holds a name we did not make.
  std::error_code ignored;
  if (!settings_.identity.empty()) {
    identityLink_ = dir + "/identity" + std::to_string(n);
    std::filesystem::create_symlink(settings_.identity, identityLink_, ignored);
  }
  if (!settings_.knownHosts.empty()) {
    knownHostsLink_ = dir + "/known_hosts" + std::to_string(n);
    std::filesystem::create_symlink(settings_.knownHosts, knownHostsLink_, ignored);
  }
}

// Nothing here may ask a question: BatchMode turns prompts off and an unknown host key is refused.
// A silent connection is given up after about 15 seconds (3 probes, 5 apart). A port of 0 or an
// empty user adds no option, which leaves the choice to ssh.
std::vector<std::string> Connection::Options() const {
  std::vector<std::string> o = {
      "-o", "BatchMode=yes",     "-o", "StrictHostKeyChecking=yes", "-o", "ControlPath=" + controlPath_,
      "-o", "ConnectTimeout=10", "-o", "ServerAliveInterval=5",     "-o", "ServerAliveCountMax=3"};
  if (!knownHostsLink_.empty()) o.insert(o.end(), {"-o", "UserKnownHostsFile=" + knownHostsLink_});
  // IdentitiesOnly keeps ssh from offering other keys of an agent.
  if (!identityLink_.empty()) o.insert(o.end(), {"-o", "IdentityFile=" + identityLink_, "-o", "IdentitiesOnly=yes"});
  if (settings_.port != 0) o.insert(o.end(), {"-p", std::to_string(settings_.port)});
  if (!settings_.user.empty()) o.insert(o.end(), {"-l", settings_.user});
  return o;
}

std::string Connection::Open() {
  if (open_) return "";
  // A failure is remembered like a success, so a dead host costs one attempt.
  if (!openError_.empty()) return openError_;
  std::vector<std::string> argv = {"ssh"};
  for (const std::string& o : Options()) argv.push_back(o);
  // With -f ssh goes to the background only after logging in, so its exit status tells whether the
  // login worked.
  argv.insert(argv.end(), {"-o", "ControlMaster=yes", "-o", "ControlPersist=600", "-f", "-N", "--", address_});
  ProcessResult r = RunDetaching(argv, controlPath_ + ".log");
  if (r.Ok()) {
    open_ = true;
    return "";
  }
  std::string why = LastLine(r.err);
  openError_ = "cannot connect: " + (why.empty() ? "ssh exited with status " + std::to_string(r.status) : why);
  return openError_;
}

ProcessResult Connection::Run(const std::vector<std::string>& argv, const std::string& input) {
  std::vector<std::string> ssh = {"ssh"};
  for (const std::string& o : Options()) ssh.push_back(o);
  // ssh passes the command to the remote shell as one string, hence a single argument here.
  ssh.insert(ssh.end(), {"-o", "ControlMaster=no", "--", address_, RemoteCommandLine(argv)});
  return RunProcess(ssh, input);
}

std::string Connection::RsyncShell() const {
  std::string line = "ssh";
  // Joined with bare spaces and split again by rsync, so no option may hold a space.
  for (const std::string& o : Options()) line += " " + o;
  return line + " -o ControlMaster=no";
}

std::string Connection::RsyncTarget(const std::string& path) const {
  // The colon before the path would be ambiguous after a bare IPv6 address: ::1 becomes
  // [::1]:/srv, while host gives host:/srv.
  bool v6 = address_.find(':') != std::string::npos && address_[0] != '[';
  return (v6 ? "[" + address_ + "]" : address_) + ":" + path;
}

void Connection::Close() {
  if (!open_) return;
  // Cleared first, so a second Close does nothing.
  open_ = false;
  // Told on its control socket, with no ssh started for it; asked by ssh when that fails.
  if (TerminateMaster(controlPath_)) return;
  std::vector<std::string> argv = {"ssh"};
  for (const std::string& o : Options()) argv.push_back(o);
  argv.insert(argv.end(), {"-O", "exit", "--", address_});
  RunProcess(argv, "", true);  // a clean-up: it runs while the run stops, too
}

}  // namespace remote
