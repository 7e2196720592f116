#include "fsutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "morvel/utils/format.h"

namespace local {

using driverbottom::Error;

std::string SystemError(int err) { return std::strerror(err); }

std::string CleanAbsolute(const std::string& path) {
  if (path.empty() || path[0] != '/') return "";
  std::string clean = std::filesystem::path(path).lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean;
}

Error CheckEntryName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return utils::Errorf("local: refusing the file name \"%s\"", {name});
  return Error();
}

namespace {

// A reader over a text, for WriteTextAtomically.
class textReader : public corebottom::Reader {
 public:
  explicit textReader(const std::string& text) : text_(text) {}
  std::pair<size_t, Error> Read(char* buffer, size_t size) override {
    size_t n = std::min(size, text_.size() - at_);
    std::memcpy(buffer, text_.data() + at_, n);
    at_ += n;
    return {n, Error()};
  }

 private:
  const std::string& text_;
  size_t at_ = 0;
};

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Whether the regular file at path holds exactly the bytes of the file open at fd (rewound).
bool SameContent(const std::string& path, int fd, size_t size) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) != size) return false;
  int existing = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (existing < 0) return false;
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(existing);
    return false;
  }
  std::vector<char> a(1 << 16), b(1 << 16);
  bool same = true;
  for (;;) {
    ssize_t na = ::read(fd, a.data(), a.size());
    if (na < 0) {
      same = false;
      break;
    }
    ssize_t got = 0;
    while (got < na) {
      ssize_t nb = ::read(existing, b.data() + got, static_cast<size_t>(na - got));
      if (nb <= 0) break;
      got += nb;
    }
    if (got != na || std::memcmp(a.data(), b.data(), static_cast<size_t>(na)) != 0) {
      same = false;
      break;
    }
    if (na == 0) break;
  }
  ::close(existing);
  return same;
}

}  // namespace

WriteResult WriteAtomically(const std::string& dir, const std::string& name, corebottom::Reader* reader) {
  WriteResult result;
  if (Error bad = CheckEntryName(name)) {
    result.error = bad;
    return result;
  }
  const std::string target = dir + "/" + name;
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    result.error = utils::Errorf("local: cannot write %s: a directory is in the way", {target});
    return result;
  }
  std::string temp = dir + "/." + name + ".morvel-XXXXXX";
  std::vector<char> templ(temp.begin(), temp.end());
  templ.push_back('\0');
  int fd = ::mkstemp(templ.data());
  if (fd < 0) {
    result.error = utils::Errorf("local: cannot write %s: %s", {target, SystemError(errno)});
    return result;
  }
  temp = templ.data();
  auto fail = [&](const std::string& why) {
    ::close(fd);
    ::unlink(temp.c_str());
    result.error = utils::Errorf("local: cannot write %s: %s", {target, why});
    return result;
  };
  std::vector<char> buffer(1 << 16);
  for (;;) {
    auto [n, err] = reader->Read(buffer.data(), buffer.size());
    if (err) return fail(err.Text());
    if (n == 0) break;
    if (!WriteAll(fd, buffer.data(), n)) return fail(SystemError(errno));
    result.bytes += n;
  }
  if (SameContent(target, fd, result.bytes)) {
    ::close(fd);
    ::unlink(temp.c_str());
    return result;
  }
  // mkstemp makes the file private; give it the permissions an ordinary new file gets.
  mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, 0666 & ~mask) != 0 || ::fsync(fd) != 0) return fail(SystemError(errno));
  if (::close(fd) != 0) {
    ::unlink(temp.c_str());
    result.error = utils::Errorf("local: cannot write %s: %s", {target, SystemError(errno)});
    return result;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    result.error = utils::Errorf("local: cannot write %s: %s", {target, SystemError(err)});
    return result;
  }
  result.written = true;
  return result;
}

WriteResult WriteTextAtomically(const std::string& dir, const std::string& name, const std::string& text) {
  textReader reader(text);
  return WriteAtomically(dir, name, &reader);
}

Error RemoveTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);  // symbolic links are removed, never followed
  if (ec) return utils::Errorf("local: cannot remove %s: %s", {path, ec.message()});
  return Error();
}

}  // namespace local
