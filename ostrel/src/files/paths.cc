/*
 * Cleaning splits a path at its slashes, keeps the elements on a stack and puts them together
 * again. Joining only glues two parts with a slash and leaves the rest to cleaning. Hiding the
 * working directory is a plain text search that uses neither.
 */
#include "files/paths.h"

#include <unistd.h>

#include <climits>
#include <vector>

namespace files {

std::string CleanPath(const std::string& path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  std::vector<std::string> kept;
  size_t at = 0;
  // The bound includes size() itself: a trailing slash then yields one last empty element, which
  // is skipped, and at moves past the end.
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    std::string element = path.substr(at, end - at);
    at = end + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      // A kept ".." is not cancelled by the next one: "../.." stays whole, while "a/../.." loses a
      // and keeps one "..".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(element);
      }
      continue;
    }
    kept.push_back(std::move(element));
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < kept.size(); i++) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  return out.empty() ? "." : out;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (name.empty()) return dir.empty() ? std::string() : CleanPath(dir);
  if (dir.empty()) return CleanPath(name);
  return CleanPath(dir + "/" + name);
}

std::string HideWorkingDirectory(const std::string& text) {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return text;
  const std::string cwd = buffer;
  if (cwd.empty()) return text;
  std::string out;
  size_t at = 0;
  for (size_t found; (found = text.find(cwd, at)) != std::string::npos; at = found + cwd.size()) {
    out.append(text, at, found - at);
    out += "<HOME>";
  }
  out.append(text, at, std::string::npos);
  return out;
}

}  // namespace files
