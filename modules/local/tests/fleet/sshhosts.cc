/*
 * Starts throw-away sshd servers on loopback addresses and runs commands inside them for tests.
 * The constructor makes a scratch folder, the user key, one port shared by the hosts and a key and
 * configuration per host, then writes known_hosts and calls Start() for each; a step that fails
 * puts its reason in why_ and returns. Start() forks a group leader that enters new namespaces and
 * forks sshd; Stop() kills that leader. The pid in hosts_ ties this together: it is 0 while a host
 * is stopped, and On(), which Read() and Exists() use, enters that pid's mount namespace, so it
 * needs a running host.
 */
#include "sshhosts.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "remote/process.h"

namespace fleettest {

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether a process of this machine has text in its command line.
bool Running(const std::string& text) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    // Only names made of digits are process ids. A process may end between the listing and the
    // read; Slurp() then gives no text and it does not match.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = Slurp(entry.path().string() + "/cmdline");
    // The kernel separates the arguments with NUL bytes; as spaces, a text that spans two
    // arguments is found too.
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    if (cmdline.find(text) != std::string::npos) return true;
  }
  return false;
}

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether nothing is bound to port on address now (nor waiting to be closed there).
bool FreeOn(const std::string& address, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  // SO_REUSEADDR is not set, so the bind also fails while old connections of that port linger.
  bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return free;
}

// A port that is free now on every one of addresses: the kernel picks one on 127.0.0.1, and it
// is kept only when no other process (another test's hosts on the same addresses) holds it on
// any of them.
int FreePort(const std::vector<std::string>& addresses) {
  for (int tries = 0; tries < 100; tries++) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Stays 0 when bind or getsockname fails, which makes this try count as not free.
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    ::close(fd);
    bool free = port != 0;
    for (const std::string& address : addresses) free = free && FreeOn(address, port);
    if (free) return port;
  }
  // 0 is never a usable port here; the constructor takes it as failure.
  return 0;
}

bool Listening(const std::string& address, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

SshHosts::SshHosts(int count, int first) {
  if (::geteuid() != 0) {
    why_ = "starting sshd hosts in their own namespaces needs root";
    return;
  }
  if (::access("/usr/sbin/sshd", X_OK) != 0) {
    why_ = "/usr/sbin/sshd is not installed (openssh-server)";
    return;
  }
  std::string pattern = std::filesystem::temp_directory_path().string() + "/fleethostsXXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    why_ = "cannot make a scratch folder";
    return;
  }
  // Set only once the folder exists, because the destructor removes whatever scratch_ names.
  scratch_ = pattern;
  root_ = scratch_ + "/root";
  ::mkdir(root_.c_str(), 0755);
  userKey_ = scratch_ + "/user_key";
  knownHosts_ = scratch_ + "/known_hosts";
  if (!Generate(userKey_)) {
    why_ = "ssh-keygen cannot make keys here";
    return;
  }
  std::filesystem::copy_file(userKey_ + ".pub", scratch_ + "/authorized_keys");
  std::vector<std::string> addresses;
  for (int i = 0; i < count; i++) addresses.push_back("127.0.0." + std::to_string(first + i));
  port_ = FreePort(addresses);
  if (port_ == 0) {
    why_ = "no port is free on the hosts' addresses";
    return;
  }
  for (int i = 0; i < count; i++) {
    Host h;
    h.address = addresses[i];
    h.key = scratch_ + "/host" + std::to_string(i) + "_key";
    h.config = scratch_ + "/sshd" + std::to_string(i) + ".conf";
    if (!Generate(h.key)) {
      why_ = "ssh-keygen cannot make host keys here";
      return;
    }
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // sshd reads it. StrictModes is off because sshd would otherwise refuse an authorized_keys
    // file below a folder that others can write, as a temporary folder usually is.
    std::ofstream(h.config) << "ListenAddress " << h.address << ":" << port_ << "\n"
                            << "HostKey " << h.key << "\n"
                            << "PidFile none\nAuthorizedKeysFile " << scratch_ << "/authorized_keys\n"
                            << "StrictModes no\nUsePAM no\nPermitRootLogin prohibit-password\n"
                            << "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                            << "MaxSessions 100\nMaxStartups 100\nLogLevel ERROR\n";
    hosts_.push_back(h);
  }
  WriteKnownHosts();
  for (int i = 0; i < count; i++) {
    if (!Start(i)) {
      why_ = "sshd did not start on " + hosts_[i].address + " (no namespaces or mounts here?)";
      return;
    }
  }
}

SshHosts::~SshHosts() {
  // The hosts stop before the folder goes, since their configuration, keys and logs are in it.
  for (int i = 0; i < Count(); i++) Stop(i);
  if (!scratch_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }
}

bool SshHosts::Generate(const std::string& keyFile) {
  std::error_code ignored;
  // ssh-keygen asks before it overwrites a key, so both halves of an old one are removed first;
  // ChangeKey() relies on this.
  std::filesystem::remove(keyFile, ignored);
  std::filesystem::remove(keyFile + ".pub", ignored);
  return remote::RunProcess({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "fleet-test", "-f", keyFile}).Ok();
}

void SshHosts::WriteKnownHosts() {
  std::ofstream out(knownHosts_);
  for (const Host& h : hosts_) {
    std::string pub = ReadFile(h.key + ".pub");
    // A public key line is "type key comment"; cutting at the last space drops the comment and the
    // newline. The "[address]:port" form is how ssh looks up a host on a port other than 22.
    out << "[" << h.address << "]:" << port_ << " " << pub.substr(0, pub.rfind(' ')) << "\n";
  }
}

bool SshHosts::Start(int i) {
  Host& h = hosts_[i];
  if (h.pid != 0) return true;
  const pid_t parent = ::getpid();
  const std::string root = root_;
  const std::string config = h.config;
  const std::string log = h.config + ".log";
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // The group leader: dies with the test; its mount namespace has the host's own tmpfs at
    // the root, under /run (sshd's privilege separation folder) and at root's home (so this
    // machine's shell start-up files stay out of the sessions), its PID namespace holds
    // sshd and every session, so they all end together.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the test died before prctl took effect, no signal will come; the changed parent pid shows
    // it.
    if (::getppid() != parent) ::_exit(1);
    // CLONE_NEWPID takes effect for children only: the leader keeps its place in the old PID
    // namespace and the sshd it forks becomes process 1 of the new one.
    if (::unshare(CLONE_NEWNS | CLONE_NEWPID) != 0) ::_exit(2);
    // Without private propagation the mounts below could spread to the machine's own mount table.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(3);
    if (::mount("tmpfs", root.c_str(), "tmpfs", 0, "mode=0755") != 0) ::_exit(4);
    if (::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0 || ::mkdir("/run/sshd", 0755) != 0) ::_exit(5);
    if (::mount("tmpfs", "/root", "tmpfs", 0, "mode=0700") != 0) ::_exit(6);
    pid_t sshd = ::fork();
    // sshd in turn dies with the leader, and the kernel kills the rest of a PID namespace when its
    // process 1 ends.
    if (sshd == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (fd >= 0) ::dup2(fd, 2);
      ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", config.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(sshd, &status, 0);
    ::_exit(0);
  }
  // Set before the polling, so that Stop() can end a host that never answers.
  h.pid = pid;
  // At most 200 waits of 10 ms, about two seconds.
  for (int tries = 0; tries < 200; tries++) {
    if (Listening(h.address, port_)) return true;
    int status = 0;
    // The leader has already ended and is reaped here; clearing the pid keeps Stop() from
    // signalling a number that may be reused.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      h.pid = 0;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Stop(i);
  return false;
}

void SshHosts::Stop(int i) {
  Host& h = hosts_[i];
  // Needed beyond saving work: kill() with pid 0 would signal the caller's own process group.
  if (h.pid == 0) return;
  ::kill(h.pid, SIGKILL);
  int status = 0;
  ::waitpid(h.pid, &status, 0);
  h.pid = 0;
  // The namespace's processes die with their leader; wait until the address is free again.
  for (int tries = 0; tries < 200 && Listening(h.address, port_); tries++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool SshHosts::ChangeKey(int i) {
  Stop(i);
  // Start() does nothing for a running host, so without the Stop() above sshd would go on with the
  // old key. When no key can be made, the host stays stopped.
  return Generate(hosts_[i].key) && Start(i);
}

std::string SshHosts::On(int i, const std::vector<std::string>& argv) const {
  // Only the mount namespace is entered; the command keeps the machine's PID namespace and
  // network.
  std::vector<std::string> all = {"nsenter", "--mount=/proc/" + std::to_string(hosts_[i].pid) + "/ns/mnt", "--"};
  all.insert(all.end(), argv.begin(), argv.end());
  remote::ProcessResult r = remote::RunProcess(all);
  return r.Ok() ? r.out : "<failed " + std::to_string(r.status) + ">";
}

std::string SshHosts::ConnectionEnvs(const std::vector<std::string>& addresses) const {
  std::string list;
  for (const std::string& a : addresses) list += (list.empty() ? "" : ",") + a;
  return "FLEET_ADDRESSES=" + list + "\nFLEET_PORT=" + std::to_string(port_) + "\nFLEET_KEY=" + userKey_ +
         "\nFLEET_KNOWN_HOSTS=" + knownHosts_ + "\n";
}

std::string SshHosts::ConnectionEnvs() const {
  std::vector<std::string> all;
  for (const Host& host : hosts_) all.push_back(host.address);
  return ConnectionEnvs(all);
}

std::string SshHosts::Read(int i, const std::string& path) const {
  // The path travels as $1, so the shell does not interpret it; "read" only fills $0. "|| true"
  // turns a missing file into empty output instead of "<failed N>".
  std::string text = On(i, {"sh", "-c", "cat -- \"$1\" 2>/dev/null || true", "read", path});
  return text;
}

bool SshHosts::Exists(int i, const std::string& path) const {
  // -e follows links and is false for a dangling one, so -L is asked too.
  return On(i, {"sh", "-c", "if [ -e \"$1\" ] || [ -L \"$1\" ]; then echo yes; fi", "exists", path}) == "yes\n";
}

}  // namespace fleettest
