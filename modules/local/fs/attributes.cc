#include "fs/attributes.h"

#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "fs/error_text.h"
#include "morvel/utils/format.h"

namespace local {

using driverbottom::Error;

namespace {

// The attributes a replacement keeps of the file it replaces; removable: the new file may have
// got one of them by itself (an ACL inherited from its directory), which it then loses.
bool KeptAttribute(std::string_view name) {
  return name.rfind("user.", 0) == 0 || name.rfind("security.", 0) == 0 || name.rfind("trusted.", 0) == 0 ||
         name == "system.posix_acl_access";
}
bool RemovableAttribute(std::string_view name) { return KeptAttribute(name) && name.rfind("security.", 0) != 0; }

// The names of the attributes of the file open at fd (or, when fd is -1, at path, not
// following a link); false with errno set on failure (none at all where they are unsupported).
bool ListAttributes(int fd, const std::string& path, std::vector<std::string>& names) {
  std::vector<char> list;
  for (int attempt = 0; attempt < 4; attempt++) {
    ssize_t size = fd >= 0 ? ::flistxattr(fd, nullptr, 0) : ::llistxattr(path.c_str(), nullptr, 0);
    if (size < 0) return errno == ENOTSUP;
    list.resize(static_cast<size_t>(size));
    ssize_t got = fd >= 0 ? ::flistxattr(fd, list.data(), list.size()) : ::llistxattr(path.c_str(), list.data(), list.size());
    if (got < 0 && errno == ERANGE) continue;  // grew meanwhile
    if (got < 0) return false;
    for (size_t at = 0; at < static_cast<size_t>(got);) {
      std::string name(list.data() + at);
      at += name.size() + 1;
      names.push_back(std::move(name));
    }
    return true;
  }
  errno = ERANGE;
  return false;
}

}  // namespace

// The attributes a replacement keeps, read from the file it replaces (fd or path as above);
// the name that failed in failedName.
bool ReadKeptAttributes(int fd, const std::string& path, std::vector<std::pair<std::string, std::string>>& out,
                        std::string& failedName) {
  std::vector<std::string> names;
  if (!ListAttributes(fd, path, names)) return false;
  for (const std::string& name : names) {
    if (!KeptAttribute(name)) continue;
    failedName = name;
    std::string value;
    for (int attempt = 0;; attempt++) {
      ssize_t size = fd >= 0 ? ::fgetxattr(fd, name.c_str(), nullptr, 0) : ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
      if (size < 0 && errno == ENODATA) break;  // removed meanwhile
      if (size < 0) return false;
      value.resize(static_cast<size_t>(size));
      ssize_t got = fd >= 0 ? ::fgetxattr(fd, name.c_str(), value.data(), value.size())
                            : ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
      if (got < 0 && errno == ERANGE && attempt < 3) continue;
      if (got < 0 && errno == ENODATA) break;
      if (got < 0) return false;
      value.resize(static_cast<size_t>(got));
      out.emplace_back(name, std::move(value));
      break;
    }
  }
  failedName.clear();
  return true;
}

// Gives the file open at fd exactly the kept attributes: those listed, and none other of the
// removable ones. An error names the attribute.
Error ApplyKeptAttributes(int fd, const std::vector<std::pair<std::string, std::string>>& attributes) {
  for (const auto& [name, value] : attributes)
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0)
      return utils::Errorf("cannot keep its extended attribute %s: %s", {name, SystemError(errno)});
  std::vector<std::string> present;
  if (!ListAttributes(fd, "", present))
    return utils::Errorf("cannot list its extended attributes: %s", {SystemError(errno)});
  for (const std::string& name : present) {
    if (!RemovableAttribute(name)) continue;
    auto kept = std::find_if(attributes.begin(), attributes.end(), [&](const auto& a) { return a.first == name; });
    if (kept == attributes.end() && ::fremovexattr(fd, name.c_str()) != 0 && errno != ENODATA)
      return utils::Errorf("cannot remove the extended attribute %s the old file did not have: %s",
                           {name, SystemError(errno)});
  }
  return Error();
}

}  // namespace local
