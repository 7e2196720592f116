#include "place/this_machine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fs/directories.h"
#include "fs/error_text.h"
#include "fs/file_writer.h"
#include "fs/mounts.h"
#include "fs/owned_fd.h"
#include "fs/remove_tree.h"
#include "morvel/utils/format.h"
#include "pour/lock.h"

namespace local {

namespace {

using corebottom::PathChange;

// The text of an error of fs/, without the "local: " its messages begin with (the Place adds it).
std::string Reason(const driverbottom::Error& err) {
  std::string text = err.Text();
  if (text.rfind("local: ", 0) == 0) text.erase(0, 7);
  return text;
}

std::string Because(const char* what, const std::string& path, int err) {
  return utils::Sprintf("%s %s: %s", {what, path, SystemError(err)});
}

Entry::Kind KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return Entry::Kind::Directory;
  if (S_ISREG(mode)) return Entry::Kind::File;
  if (S_ISLNK(mode)) return Entry::Kind::Link;
  return Entry::Kind::Other;
}

// Walks the directory open at fd (taking it over), which is relative below root; symbolic links
// are listed, never followed, and no mount point is entered (it is listed among the mounts).
void WalkTree(OwnedFd fd, const std::string& root, const std::string& relative, Tree& tree) {
  DIR* dir = ::fdopendir(fd.Get());
  if (dir == nullptr) return;
  fd.Release();  // dir owns it now
  std::vector<std::string> names;
  while (struct dirent* entry = ::readdir(dir))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
  for (const std::string& name : names) {
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    tree.entries.push_back(rel);
    if (IsMountPointAt(::dirfd(dir), name)) {
      tree.mounts.push_back(root + "/" + rel);
      continue;
    }
    struct stat st {};
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      OwnedFd sub(::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.Valid()) WalkTree(std::move(sub), root, rel, tree);
    }
  }
  ::closedir(dir);
}

// After LockDirectory failed on dir: the reason, as a Directory says it when dir is a symbolic
// link (never followed) or anything else but a directory, else otherwise.
std::string LockFailure(const std::string& dir, const std::string& otherwise) {
  if (errno == ELOOP || errno == ENOTDIR) return dir + " exists and is not a directory";
  return otherwise;
}

}  // namespace

ThisMachine& ThisMachine::Get() {
  static ThisMachine* machine = new ThisMachine;  // never destroyed: used until the process ends
  return *machine;
}

Entry ThisMachine::Examine(const std::string& path) {
  Entry entry;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    // Nothing is there when a level above is missing or is not a directory either.
    if (errno != ENOENT && errno != ENOTDIR) entry.error = Because("cannot examine", path, errno);
    return entry;
  }
  entry.kind = KindOf(st.st_mode);
  entry.bits = st.st_mode & 07777;
  entry.uid = st.st_uid;
  entry.gid = st.st_gid;
  if (entry.kind == Entry::Kind::Link) {
    std::error_code ec;
    entry.target = std::filesystem::read_symlink(path, ec).string();
    if (ec) entry.error = Because("cannot read the link", path, ec.value());
  }
  return entry;
}

Levels ThisMachine::ExamineLevels(const std::string& path) {
  Levels levels;
  int level = 0;
  for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string made = path.substr(0, at);
    level++;
    struct stat st {};
    if (::lstat(made.c_str(), &st) != 0) {
      levels.missingLevel = level;
      return levels;
    }
    // A level that is a link to a directory leads on to it, as making the levels goes through it.
    if (::stat(made.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      levels.blockedLevel = level;
      return levels;
    }
    if (at == std::string::npos) break;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) levels.bits = st.st_mode & 07777;
  return levels;
}

Tree ThisMachine::ExamineTree(const std::string& path) {
  Tree tree;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return tree;
  if (!S_ISDIR(st.st_mode)) {
    tree.kind = Tree::Kind::NotDirectory;
    return tree;
  }
  tree.kind = Tree::Kind::Directory;
  // A file system mounted there is never entered.
  if ((tree.mountPoint = IsMountPoint(path))) return tree;
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.Valid()) WalkTree(std::move(fd), path, "", tree);
  std::sort(tree.entries.begin(), tree.entries.end());
  std::sort(tree.mounts.begin(), tree.mounts.end());
  return tree;
}

Content ThisMachine::ReadSmallFile(const std::string& path) {
  Content content;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return content;
  content.present = true;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  content.content = text.str();
  return content;
}

std::string ThisMachine::WriteRefusal(const std::string& file, const Entry& dir) const {
  // The directory is opened as a Directory's path is: never through a symbolic link.
  if (dir.kind == Entry::Kind::Missing || dir.kind == Entry::Kind::Directory) return "";
  return std::filesystem::path(file).parent_path().string() + " exists and is not a directory";
}

Done ThisMachine::MakeDirectory(const std::string& path, bool hasBits, unsigned bits) {
  Done done;
  // Every missing level is made; the last one gets the requested bits afterwards.
  auto createWithParents = [&]() {
    for (size_t at = 0; at != std::string::npos;) {
      at = path.find('/', at + 1);
      const std::string made = path.substr(0, at);
      if (::mkdir(made.c_str(), 0777) == 0) {
        done.Change("created the directory " + made, PathChange::CREATED, made);
      } else if (errno != EEXIST) {
        done.error = Because("cannot create the directory", made, errno);
        return false;
      }
    }
    return true;
  };
  int fd = -1;
  for (int attempt = 0; fd < 0; attempt++) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (!createWithParents()) return done;
      if (::lstat(path.c_str(), &st) != 0) {
        done.error = Because("cannot examine", path, errno);
        return done;
      }
    }
    if (!S_ISDIR(st.st_mode)) {
      done.error = path + " exists and is not a directory";
      return done;
    }
    fd = LockDirectory(path, true);
    // Another run may remove it while this one waits for the lock: make it again.
    if (fd < 0 && (errno != ENOENT || attempt == 3)) {
      done.error = Because("cannot open", path, errno);
      return done;
    }
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    done.error = Because("cannot examine", path, errno);
    return done;
  }
  if (hasBits && (st.st_mode & 07777) != bits) {
    if (::fchmod(fd, bits) != 0) {
      done.error = Because("cannot change the mode of", path, errno);
      return done;
    }
    done.Change("set the mode of " + path + " to " + Octal(bits), PathChange::CHANGED, path);
  }
  return done;
}

Done ThisMachine::SetBits(const std::string& path, unsigned bits) {
  Done done;
  OwnedFd fd(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) {
    done.error = Because("cannot examine", path, errno);
    return done;
  }
  if (S_ISLNK(st.st_mode)) {
    done.error = path + " is a symbolic link; refusing to follow it";
    return done;
  }
  if ((st.st_mode & 07777) == bits) return done;
  // A descriptor opened with O_PATH is changed through its /proc entry (fchmod refuses it).
  const std::string byFd = "/proc/self/fd/" + std::to_string(fd.Get());
  if (::chmod(byFd.c_str(), bits) != 0) {
    done.error = Because("cannot change the mode of", path, errno);
    return done;
  }
  done.Change("set the mode of " + path + " to " + Octal(bits), PathChange::CHANGED, path);
  return done;
}

Done ThisMachine::Lock(const std::string& path) {
  Done done;
  if (LockDirectory(path, true) < 0) done.error = LockFailure(path, Because("cannot open", path, errno));
  return done;
}

Done ThisMachine::WriteFile(const std::string& path, const std::string& content, bool onlyWhereMissing,
                            const std::string& changeText, corebottom::PathChange kind) {
  Done done;
  struct stat st {};
  if (onlyWhereMissing && ::lstat(path.c_str(), &st) == 0) return done;
  std::filesystem::path p(path);
  const std::string dir = p.parent_path().string();
  int dirfd = LockDirectory(dir, true);
  if (dirfd < 0) {
    done.error = LockFailure(dir, Because("cannot write", path, errno));
    return done;
  }
  WriteResult result = WriteTextAt(dirfd, dir, p.filename().string(), content);
  if (!result.error && result.written) result.error = SyncDirectory(dirfd, dir);
  if (result.error) {
    done.error = Reason(result.error);
    return done;
  }
  if (result.written) done.Change(changeText, kind, path);
  return done;
}

Done ThisMachine::RemoveFile(const std::string& path) {
  Done done;
  std::filesystem::path p(path);
  const std::string dir = p.parent_path().string();
  int dirfd = LockDirectory(dir, true);
  if (dirfd < 0) {
    if (errno != ENOENT) done.error = LockFailure(dir, Because("cannot remove", path, errno));
    return done;
  }
  if (::unlinkat(dirfd, p.filename().c_str(), 0) == 0) {
    if (driverbottom::Error err = SyncDirectory(dirfd, dir)) {
      done.error = Reason(err);
      return done;
    }
    done.Change("removed " + path, PathChange::REMOVED, path);
  } else if (errno != ENOENT) {
    done.error = Because("cannot remove", path, errno);
  }
  return done;
}

Done ThisMachine::RemoveTree(const std::string& path, TreeRemoval how) {
  Done done;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return done;
  if (!S_ISDIR(st.st_mode)) {
    done.error = path + " exists and is not a directory";
    return done;
  }
  if (LockDirectory(path, true) < 0) {
    if (errno != ENOENT) done.error = Because("cannot open", path, errno);  // ENOENT: another run removed it
    return done;
  }
  // A file system mounted at the directory (or in it) is never entered: it is kept.
  if (IsMountPoint(path)) {
    done.Note("kept " + path + ": another file system is mounted there");
    return done;
  }
  if (how == TreeRemoval::Empty) {
    if (::rmdir(path.c_str()) == 0) {
      done.Change("removed the empty directory " + path, PathChange::REMOVED, path);
    } else if (errno == ENOTEMPTY || errno == EEXIST) {
      done.Note("kept " + path + ": it is not empty");
    } else {
      done.error = Because("cannot remove", path, errno);
    }
    return done;
  }
  bool kept = false;
  if (driverbottom::Error err = local::RemoveTree(path, &kept)) {
    done.error = Reason(err);
    return done;
  }
  if (kept) {
    done.Note("kept " + path + ": it holds a mount point; removed everything else in it");
  } else {
    done.Change("removed " + path + " and everything in it", PathChange::REMOVED, path);
  }
  return done;
}

}  // namespace local
