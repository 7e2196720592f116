// This machine's files, links and owners: every change made on a descriptor or relative to the
// locked directory's descriptor, never through a symbolic link at the path.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "fs/directories.h"
#include "fs/error_text.h"
#include "fs/file_writer.h"
#include "fs/owned_fd.h"
#include "fs/staged_file.h"
#include "fs/temporary_names.h"
#include "place/attribute_changes.h"
#include "place/this_machine.h"
#include "pour/lock.h"

namespace local {

namespace {

using corebottom::PathChange;

std::string Because(const char* what, const std::string& path, int err) {
  return std::string(what) + " " + path + ": " + SystemError(err);
}

// The text of an error of fs/, without the "local: " its messages begin with.
std::string Reason(const driverbottom::Error& err) {
  std::string text = err.Text();
  if (text.rfind("local: ", 0) == 0) text.erase(0, 7);
  return text;
}

// A number written in decimal digits only, as an owner may be given.
bool IsNumber(const std::string& text, unsigned long& value) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::strtoul(text.c_str(), nullptr, 10);
  return value < 0xffffffffUL;
}

// The directory of path, locked; -1 with done's error set when it cannot be.
int LockParent(const std::string& path, const char* what, Done& done) {
  const std::string dir = std::filesystem::path(path).parent_path().string();
  int dirfd = LockDirectory(dir, true);
  if (dirfd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) {
      done.error = dir + " exists and is not a directory";
    } else {
      done.error = Because(what, path, errno);
    }
  }
  return dirfd;
}

// Gives the entry name of dirfd (path names it, st is what it is) the attributes it lacks: the
// owner and group by its descriptor (a link: the link itself), then the bits (never a link's).
void ChangeAttributesAt(int dirfd, const std::string& name, const std::string& path, const struct stat& st,
                        const Attributes& a, Done& done) {
  const bool owner = a.uid && *a.uid != st.st_uid, group = a.gid && *a.gid != st.st_gid;
  const bool link = S_ISLNK(st.st_mode);
  const bool bits = !link && a.bits && (st.st_mode & 07777) != *a.bits;
  if (!owner && !group && !bits) return;
  OwnedFd fd;
  if (!link) {
    fd.Reset(::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) fd.Reset(::openat(dirfd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid()) {
      done.error = Because("cannot open", path, errno);
      return;
    }
  }
  if (owner || group) {
    const uid_t uid = owner ? *a.uid : static_cast<uid_t>(-1);
    const gid_t gid = group ? *a.gid : static_cast<gid_t>(-1);
    const int made = link ? ::fchownat(dirfd, name.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW)
                          : ::fchownat(fd.Get(), "", uid, gid, AT_EMPTY_PATH);
    if (made != 0) {
      done.error = Because("cannot change the owner of", path, errno);
      return;
    }
    if (owner) done.Change(OwnerChanged(path, a), PathChange::CHANGED, path);
    if (group) done.Change(GroupChanged(path, a), PathChange::CHANGED, path);
  }
  if (bits) {
    // A descriptor opened only for its path cannot change the bits: through /proc, which names
    // exactly the file opened.
    int changed = ::fchmod(fd.Get(), *a.bits);
    if (changed != 0 && errno == EBADF) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd.Get());
      changed = ::chmod(self.c_str(), *a.bits);
    }
    if (changed != 0) {
      done.error = Because("cannot change the mode of", path, errno);
      return;
    }
    done.Change(ModeChanged(path, *a.bits), PathChange::CHANGED, path);
  }
}

}  // namespace

Owners ThisMachine::LookUpOwners(const std::string& owner, const std::string& group) {
  Owners owners;
  owners.self = ::geteuid();
  owners.groups.push_back(::getegid());
  int n = ::getgroups(0, nullptr);
  if (n > 0) {
    std::vector<gid_t> more(static_cast<size_t>(n));
    n = ::getgroups(n, more.data());
    if (n > 0) owners.groups.insert(owners.groups.end(), more.begin(), more.begin() + n);
  }
  unsigned long number = 0;
  if (!owner.empty()) {
    if (IsNumber(owner, number)) {
      owners.uid = static_cast<uid_t>(number);
    } else if (struct passwd* pw = ::getpwnam(owner.c_str())) {
      owners.uid = pw->pw_uid;
    } else {
      owners.error = "unknown user " + owner;
      return owners;
    }
  }
  if (!group.empty()) {
    if (IsNumber(group, number)) {
      owners.gid = static_cast<gid_t>(number);
    } else if (struct group* gr = ::getgrnam(group.c_str())) {
      owners.gid = gr->gr_gid;
    } else {
      owners.error = "unknown group " + group;
    }
  }
  return owners;
}

Done ThisMachine::PutFile(const std::string& path, const std::string& content, const Attributes& attrs) {
  Done done;
  const int dirfd = LockParent(path, "cannot write", done);
  if (dirfd < 0) return done;
  const std::string dir = std::filesystem::path(path).parent_path().string();
  const std::string name = std::filesystem::path(path).filename().string();
  struct stat existing {};
  const bool there = ::fstatat(dirfd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  const bool replacesFile = there && S_ISREG(existing.st_mode);
  // A new or replaced file gets everything the line sets before it is renamed into place; what
  // the line leaves unset is kept from the file it replaces (the writer keeps the bits).
  FileModePolicy policy;
  policy.fixed = attrs.bits.has_value();
  policy.mode = static_cast<mode_t>(attrs.bits.value_or(0));
  policy.uid = attrs.uid;
  policy.gid = attrs.gid;
  if (replacesFile && attrs.bits) {
    if (!policy.uid) policy.uid = existing.st_uid;
    if (!policy.gid) policy.gid = existing.st_gid;
  }
  PrepareWriterThreads();
  StagedFile staged;
  WriteResult result = StageTextAt(dirfd, dir, name, content, policy, &staged, StageEffects::Deferred);
  if (result.error) {
    done.error = Reason(result.error);
    return done;
  }
  if (!result.written) {
    result.unchangedFd.Reset();
    ChangeAttributesAt(dirfd, name, path, existing, attrs, done);
    return done;
  }
  driverbottom::Error err = SyncStaged(staged);
  if (!err) err = PublishStaged(staged, true);
  if (!err) err = SyncDirectory(dirfd, dir);
  if (err) {
    done.error = Reason(err);
    return done;
  }
  if (replacesFile) {
    done.Change("wrote " + path, PathChange::WRITTEN, path);
  } else {
    done.Change("created " + path, PathChange::CREATED, path);
  }
  return done;
}

Done ThisMachine::SetAttributes(const std::string& path, const Attributes& attrs) {
  Done done;
  if (!attrs.Any()) return done;
  const std::filesystem::path p(path);
  // The directory that holds it is opened as its levels are made: levels above may be links.
  OwnedFd dirfd(::open(p.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirfd.Valid()) {
    done.error = Because("cannot open", p.parent_path().string(), errno);
    return done;
  }
  const std::string name = p.filename().string();
  struct stat st {};
  if (::fstatat(dirfd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    done.error = Because("cannot examine", path, errno);
    return done;
  }
  ChangeAttributesAt(dirfd.Get(), name, path, st, attrs, done);
  return done;
}

Done ThisMachine::PutLink(const std::string& path, const std::string& target, const Attributes& attrs) {
  Done done;
  const int dirfd = LockParent(path, "cannot make the link", done);
  if (dirfd < 0) return done;
  const std::string dir = std::filesystem::path(path).parent_path().string();
  const std::string name = std::filesystem::path(path).filename().string();
  struct stat st {};
  const bool there = ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!there && errno != ENOENT) {
    done.error = Because("cannot examine", path, errno);
    return done;
  }
  if (there && !S_ISLNK(st.st_mode)) {
    done.error = NotALink(path, S_ISDIR(st.st_mode) ? Entry::Kind::Directory
                                : S_ISREG(st.st_mode) ? Entry::Kind::File
                                                      : Entry::Kind::Other);
    return done;
  }
  if (there) {
    std::vector<char> buffer(static_cast<size_t>(st.st_size) + 2);
    const ssize_t n = ::readlinkat(dirfd, name.c_str(), buffer.data(), buffer.size());
    if (n < 0) {
      done.error = Because("cannot read the link", path, errno);
      return done;
    }
    if (std::string(buffer.data(), static_cast<size_t>(n)) == target) {
      ChangeAttributesAt(dirfd, name, path, st, attrs, done);
      return done;
    }
  }
  // The new link is made under a temporary name, given its owner, and renamed over the old one:
  // the path always names a link, the old one or the new.
  std::string temp;
  for (int attempt = 0; attempt < 100 && temp.empty(); attempt++) {
    std::string candidate = NewTemporaryName();
    if (::symlinkat(target.c_str(), dirfd, candidate.c_str()) == 0) {
      temp = candidate;
    } else if (errno != EEXIST) {
      done.error = Because("cannot make the link", path, errno);
      return done;
    }
  }
  if (temp.empty()) {
    done.error = Because("cannot make the link", path, EEXIST);
    return done;
  }
  // Unset parts are kept from the link it replaces.
  const uid_t uid = attrs.uid.value_or(there ? st.st_uid : static_cast<uid_t>(-1));
  const gid_t gid = attrs.gid.value_or(there ? st.st_gid : static_cast<gid_t>(-1));
  if ((attrs.uid || attrs.gid || there) && ::fchownat(dirfd, temp.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) != 0 &&
      (attrs.uid || attrs.gid)) {
    const int err = errno;
    ::unlinkat(dirfd, temp.c_str(), 0);
    done.error = Because("cannot change the owner of", path, err);
    return done;
  }
  if (::renameat(dirfd, temp.c_str(), dirfd, name.c_str()) != 0) {
    const int err = errno;
    ::unlinkat(dirfd, temp.c_str(), 0);
    done.error = Because("cannot make the link", path, err);
    return done;
  }
  if (driverbottom::Error err = SyncDirectory(dirfd, dir)) {
    done.error = Reason(err);
    return done;
  }
  done.Change(LinkMade(path, target, there), there ? PathChange::CHANGED : PathChange::CREATED, path);
  return done;
}

Done ThisMachine::RemoveLink(const std::string& path) {
  Done done;
  const std::string dir = std::filesystem::path(path).parent_path().string();
  const std::string name = std::filesystem::path(path).filename().string();
  const int dirfd = LockDirectory(dir, true);
  if (dirfd < 0) {
    if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) done.error = Because("cannot remove", path, errno);
    return done;
  }
  struct stat st {};
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) done.error = Because("cannot examine", path, errno);
    return done;
  }
  if (!S_ISLNK(st.st_mode)) {
    done.Note("kept " + path + ": it is not a link");
    return done;
  }
  if (::unlinkat(dirfd, name.c_str(), 0) != 0) {
    done.error = Because("cannot remove", path, errno);
    return done;
  }
  if (driverbottom::Error err = SyncDirectory(dirfd, dir)) {
    done.error = Reason(err);
    return done;
  }
  done.Change("removed the link " + path, PathChange::REMOVED, path);
  return done;
}

}  // namespace local
