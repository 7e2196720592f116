#include "mux.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fs/owned_fd.h"

namespace remote {

namespace {

// The protocol's numbers: every message is a 32-bit length (of what follows), a 32-bit type,
// and its body, all in network order.
constexpr uint32_t kHello = 0x00000001;
constexpr uint32_t kVersion = 4;
constexpr uint32_t kTerminate = 0x10000005;
constexpr uint32_t kOk = 0x80000001;
constexpr uint32_t kRequestId = 1;
constexpr int kAnswerMillis = 5000;  // for each answer the master owes
constexpr size_t kLongestMessage = 1 << 16;

void PutU32(std::vector<unsigned char>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

uint32_t GetU32(const unsigned char* in) {
  return (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | uint32_t{in[3]};
}

bool WriteAll(int fd, const std::vector<unsigned char>& data) {
  for (size_t done = 0; done < data.size();) {
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// How a read ended.
enum class Read { kDone, kEnded, kFailed };  // all was read; the stream ended; an error or the time was up

// Reads exactly size bytes within the deadline.
Read ReadAll(int fd, unsigned char* out, size_t size, std::chrono::steady_clock::time_point deadline) {
  for (size_t done = 0; done < size;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Read::kFailed;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Read::kFailed;
    const ssize_t n = ::read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return Read::kEnded;
    if (n < 0) return errno == ECONNRESET ? Read::kEnded : Read::kFailed;
    done += static_cast<size_t>(n);
  }
  return Read::kDone;
}

std::chrono::steady_clock::time_point Deadline() {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMillis);
}

// One message's body (after its length): kDone with a body of at least 8 bytes (its type and
// one word), or how it failed (a message too short or too long fails).
Read ReadMessage(int fd, std::vector<unsigned char>& body) {
  const auto deadline = Deadline();
  unsigned char length[4];
  if (Read r = ReadAll(fd, length, sizeof length, deadline); r != Read::kDone) return r;
  const uint32_t size = GetU32(length);
  if (size < 8 || size > kLongestMessage) return Read::kFailed;
  body.resize(size);
  return ReadAll(fd, body.data(), size, deadline) == Read::kDone ? Read::kDone : Read::kFailed;
}

std::vector<unsigned char> Message(std::initializer_list<uint32_t> words) {
  std::vector<unsigned char> out;
  PutU32(out, static_cast<uint32_t>(4 * words.size()));
  for (uint32_t w : words) PutU32(out, w);
  return out;
}

}  // namespace

bool TerminateMaster(const std::string& controlPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (controlPath.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, controlPath.c_str(), controlPath.size() + 1);
  local::OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return false;
  int connected;
  do {
    connected = ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (connected != 0 && errno == EINTR);
  if (connected != 0) return false;
  std::vector<unsigned char> answer;
  if (!WriteAll(fd.Get(), Message({kHello, kVersion})) || ReadMessage(fd.Get(), answer) != Read::kDone ||
      GetU32(answer.data()) != kHello || GetU32(answer.data() + 4) != kVersion)
    return false;
  if (!WriteAll(fd.Get(), Message({kTerminate, kRequestId}))) return false;
  // The master may end before its answer leaves it: the end of the stream says it has ended.
  // Its answer, when it comes, is an OK; it then closes every control connection as it ends,
  // and the end of this one says it has.
  const Read said = ReadMessage(fd.Get(), answer);
  if (said == Read::kFailed) return false;
  if (said == Read::kEnded) return true;
  if (GetU32(answer.data()) != kOk || GetU32(answer.data() + 4) != kRequestId) return false;
  const auto deadline = Deadline();
  unsigned char rest;
  Read r;
  while ((r = ReadAll(fd.Get(), &rest, 1, deadline)) == Read::kDone) {
  }
  return r == Read::kEnded;
}

}  // namespace remote
