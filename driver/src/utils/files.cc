/*
 * Reads files as lines, lists the files of a directory by suffix, strips lines, and tidies paths
 * and text for messages. File system failures come back as error values built on pathError, which
 * keeps errno so that IsNotExist can recognize a missing file by number and not by wording.
 * FileAsLines loads the whole content through ReadAll before splitting it. Stripping is a separate
 * step, PruneLines, so the lines from FileAsLines keep their blanks.
 */
#include "morvel/utils/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "morvel/utils/format.h"

namespace utils {

namespace {

// An error from the file system, keeping errno so that callers can tell "does not exist".
class pathError : public driverbottom::ErrorInfo {
 public:
  pathError(std::string op, std::string path, int err) : op_(std::move(op)), path_(std::move(path)), errno_(err) {}
  // Gives, for example, "open /x/none: No such file or directory".
  std::string Text() const override { return op_ + " " + path_ + ": " + std::strerror(errno_); }
  int Errno() const { return errno_; }

 private:
  std::string op_;
  std::string path_;
  int errno_;
};

driverbottom::Error PathError(const std::string& op, const std::string& path, int err) {
  return driverbottom::Error(std::make_shared<pathError>(op, path, err));
}

// Reads the whole file; lines may be of any length.
driverbottom::Error ReadAll(const std::string& file, std::string& content) {
  // Opening without blocking, so that a named pipe nobody writes to reads as empty instead of
  // waiting for a writer forever; reading itself then blocks as usual.
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return PathError("open", file, errno);
  if (int flags = fcntl(fd, F_GETFL); flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the call before it delivered data, so nothing is lost by reading
      // again.
      if (errno == EINTR) continue;
      // close may change errno, so the reason for the failed read is saved first.
      int err = errno;
      close(fd);
      return PathError("read", file, err);
    }
    content.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return {};
}

bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Length of a Unicode white-space character (UTF-8) at s[i], or 0.
size_t SpaceAt(const std::string& s, size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  if (IsSpace(c)) return 1;
  // Bytes past the end read as 0, which matches no byte tested below, so a character cut off at
  // the end of the string is not taken for a space.
  auto at = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
  if (c == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;  // NEL, NBSP
  if (c == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;    // OGHAM SPACE MARK
  if (c == 0xE2 && at(1) == 0x80 &&
      ((at(2) >= 0x80 && at(2) <= 0x8A) || at(2) == 0xA8 || at(2) == 0xA9 || at(2) == 0xAF))
    return 3;
  if (c == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;  // MEDIUM MATHEMATICAL SPACE
  if (c == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;  // IDEOGRAPHIC SPACE
  return 0;
}

// Length of a Unicode white-space character ending just before s[end], or 0.
size_t SpaceBefore(const std::string& s, size_t end) {
  // Accepts a length only if the character starting there fills the whole gap. For "x\xC2\xA0"
  // with end 3, length 1 sees A0, which is no space by itself, and length 2 sees the pair C2 A0
  // and answers 2.
  for (size_t len = 1; len <= 3 && len <= end; len++) {
    if (SpaceAt(s, end - len) == len) return len;
  }
  return 0;
}

std::string Strip(const std::string& s) {
  size_t begin = 0, end = s.size();
  while (begin < end) {
    size_t n = SpaceAt(s, begin);
    if (n == 0) break;
    begin += n;
  }
  while (end > begin) {
    size_t n = SpaceBefore(s, end);
    if (n == 0 || end - n < begin) break;
    end -= n;
  }
  return s.substr(begin, end - begin);
}

}  // namespace

LinesResult FileAsLines(const std::string& file) {
  LinesResult out;
  std::string content;
  // The assignment is meant: an error is stored in the result and ends the call with no lines.
  if ((out.err = ReadAll(file, content))) return out;
  size_t start = 0;
  // Stops once the content is used up, so a final newline adds no empty line: "a\nb\n" gives a and
  // b, while "\n" gives one empty line.
  while (start < content.size()) {
    size_t nl = content.find('\n', start);
    size_t end = nl == std::string::npos ? content.size() : nl;
    size_t len = end - start;
    // Drops a single carriage return, and only in front of a newline: "x\r\r\n" gives "x\r", and a
    // carriage return at the very end of the file stays.
    if (nl != std::string::npos && len > 0 && content[end - 1] == '\r') len--;
    out.lines.push_back(content.substr(start, len));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

bool IsNotExist(const driverbottom::Error& err) {
  const auto* info = err.As<pathError>();
  return info != nullptr && info->Errno() == ENOENT;
}

NamesResult FindFiles(const std::string& indir, const std::string& suffix) {
  NamesResult out;
  DIR* dir = opendir(indir.c_str());
  if (dir == nullptr) {
    out.err = Errorf("could not read script directory %s: %v", {indir, PathError("open", indir, errno)});
    return out;
  }
  std::vector<std::string> names;
  for (;;) {
    // readdir reports its own failure only through errno, which the checks below may also set.
    errno = 0;
    dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // A name that consists of the suffix alone also counts, such as .mrvl.
    if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    // The entry itself, not what a symbolic link points to.
    struct stat st;
    // If the status query fails, the name is kept: only an entry known to be a directory is left
    // out.
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) continue;
    names.push_back(name);
  }
  // Zero here means the listing reached its end. The value is taken before closedir, which may
  // change errno.
  int err = errno;
  closedir(dir);
  if (err != 0) {
    out.err = Errorf("could not read script directory %s: %v", {indir, PathError("readdirent", indir, err)});
    return out;
  }
  // readdir promises no order. The comparison is by byte, so capitals come before small letters.
  std::sort(names.begin(), names.end());
  out.names = std::move(names);
  return out;
}

std::vector<std::string> PruneLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) {
    std::string stripped = Strip(line);
    // The test for # follows the stripping, so an indented comment is dropped too, while a # later
    // in the line is kept as text.
    if (!stripped.empty() && stripped[0] != '#') out.push_back(std::move(stripped));
  }
  return out;
}

// Works on the text alone and does not ask the file system, so symbolic links are not resolved.
// For example, "./s//t/../a" becomes "s/a": the dot and the empty part vanish, and .. removes t.
std::string CleanPath(const std::string& path) {
  if (path.empty()) return ".";
  bool rooted = path[0] == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A .. removes the named part before it. With nothing to remove, it is kept in a relative
      // path ("../a") and dropped at the root ("/../a" becomes "/a").
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); k++) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  // Joining an empty dir with a slash would turn a relative name into one at the root.
  if (dir.empty()) return CleanPath(name);
  if (name.empty()) return CleanPath(dir);
  return CleanPath(dir + "/" + name);
}

std::string HideWorkingDirectory(const std::string& text) {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    // ERANGE means that the buffer is too small, so it is doubled. Any other failure, or a buffer
    // already above one mebibyte, leaves the text unchanged.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return text;
    buffer.resize(buffer.size() * 2);
  }
  const std::string cwd(buffer.data());
  if (cwd.empty()) return text;
  std::string out;
  size_t at = 0;
  // With the working directory /w/p, "/w/p/a.mrvl" becomes "<HOME>/a.mrvl". The search goes on
  // behind the hit in the original text, so inserted text is not searched again.
  for (size_t hit = text.find(cwd); hit != std::string::npos; hit = text.find(cwd, at)) {
    out.append(text, at, hit - at);
    out.append("<HOME>");
    at = hit + cwd.size();
  }
  out.append(text, at, std::string::npos);
  return out;
}

}  // namespace utils
