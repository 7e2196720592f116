// This machine's release operations (place/machine.h, "Releases"), over descriptors from the
// locked root: nothing is ever followed through a symbolic link but ROOT/current's own target.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "fs/directories.h"
#include "fs/error_text.h"
#include "fs/owned_fd.h"
#include "fs/temporary_names.h"
#include "morvel/utils/format.h"
#include "place/this_machine.h"
#include "pour/lock.h"
#include "release/layout.h"
#include "remote/process.h"

namespace local {

namespace {

using corebottom::PathChange;

// Takes the error number as a value, so a caller that must clean up first can save errno and pass
// the saved one, as the failed rename of the link in SwitchRelease does.
std::string Because(const char* what, const std::string& path, int err) {
  return utils::Sprintf("%s %s: %s", {what, path, SystemError(err)});
}

// The text of an error of fs/, without the "local: " the Place adds.
std::string Reason(const driverbottom::Error& err) {
  std::string text = err.Text();
  // rfind from position 0 matches only at the very start, so "local: x" becomes "x" while the same
  // words later in the text stay; 7 is the length of the prefix with its space.
  if (text.rfind("local: ", 0) == 0) text.erase(0, 7);
  return text;
}

// The link at name of the directory open at dirfd, or nothing with errno set.
bool ReadLinkAt(int dirfd, const char* name, std::string& target) {
  // readlinkat writes no terminating zero, so the length of target comes from the count it
  // returns.
  char buffer[4096];
  ssize_t n = ::readlinkat(dirfd, name, buffer, sizeof buffer);
  if (n < 0) return false;
  target.assign(buffer, static_cast<size_t>(n));
  return true;
}

}  // namespace

ReleaseRoot ThisMachine::ExamineReleases(const std::string& root) {
  ReleaseRoot found;
  found.root = Examine(root);
  found.current = Examine(root + "/" + release::kCurrentLink);
  const std::string releases = root + "/" + release::kReleasesDir;
  found.releases = Examine(releases);
  // The first error wins, in the order root, current, releases.
  for (const Entry* e : {&found.root, &found.current, &found.releases})
    if (found.error.empty() && !e->error.empty()) found.error = e->error;
  // A root or releases that is absent or no directory is an answer, not an error made here: the
  // caller gets the three entries and an empty list of names.
  if (!found.error.empty() || found.root.kind != Entry::Kind::Directory ||
      found.releases.kind != Entry::Kind::Directory)
    return found;
  OwnedFd fd(::open(releases.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  std::vector<std::string> names;
  if (!fd.Valid() || !ListNames(fd.Get(), names)) {
    found.error = Because("cannot list", releases, errno);
    return found;
  }
  for (const std::string& name : names) {
    struct stat st {};
    // A symbolic link to a directory is left out, and so is a name that vanished since the
    // listing. An unfinished release is a directory too, and this test does not filter it.
    if (::fstatat(fd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
      found.names.push_back(name);
  }
  // The listing has no useful order of its own. This one compares bytes, so "10" comes before "9".
  std::sort(found.names.begin(), found.names.end());
  return found;
}

// Works in two steps, each ending in a rename and a sync of the directory it changed: first the
// release gets its final name, then the link is moved to it. The link is touched after the release
// is known to be a directory, so a failure in the first step leaves current as it was. Calling it
// again with the same name finds nothing left to do.
Done ThisMachine::SwitchRelease(const std::string& root, const std::string& name) {
  Done done;
  // A plain int and not an OwnedFd, so no return below closes it.
  const int rootfd = LockDirectory(root, true);  // held until the process ends
  if (rootfd < 0) {
    done.error = Because("cannot open", root, errno);
    return done;
  }
  const std::string releases = root + "/" + release::kReleasesDir;
  OwnedFd rel(::openat(rootfd, release::kReleasesDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!rel.Valid()) {
    done.error = Because("cannot open", releases, errno);
    return done;
  }
  const std::string path = releases + "/" + name;
  const std::string unfinished = name + release::kUnfinished;
  struct stat st {};
  // With no unfinished directory the release already under name is used, as when going back to an
  // earlier one.
  if (::fstatat(rel.Get(), unfinished.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
    // Its files and levels durable first, then its name; then the name made durable.
    OwnedFd pending(::openat(rel.Get(), unfinished.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // syncfs flushes the whole file system holding the release, so one call covers its files and
    // levels. After the rename it would be too late: a crash between the two could leave the final
    // name on incomplete data.
    if (!pending.Valid() || ::syncfs(pending.Get()) != 0) {
      done.error = Because("cannot make durable", releases + "/" + unfinished, errno);
      return done;
    }
    // The rename fails when name is already a directory with entries, so a finished release is not
    // overwritten.
    if (::renameat(rel.Get(), unfinished.c_str(), rel.Get(), name.c_str()) != 0) {
      done.error = Because("cannot finish the release", path, errno);
      return done;
    }
    if (driverbottom::Error err = SyncDirectory(rel.Get(), releases)) {
      done.error = Reason(err);
      return done;
    }
    // Recorded before the link is looked at, so a later failure returns this change together with
    // its error.
    done.Change("finished the release " + path, PathChange::CREATED, path);
  }
  // Looks again under the final name, for a release renamed just now and for an older one alike. A
  // symbolic link there is refused, as it is not followed.
  if (::fstatat(rel.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
    done.error = "cannot switch " + root + "/current to " + release::CurrentTarget(name) + ": " + path +
                 " is not a directory";
    return done;
  }
  const std::string current = root + "/" + release::kCurrentLink;
  const std::string target = release::CurrentTarget(name);
  if (::fstatat(rootfd, release::kCurrentLink, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    // Checked before the rename below, which would silently replace a regular file.
    if (!S_ISLNK(st.st_mode)) {
      done.error = current + " is not a symbolic link; refusing to replace it";
      return done;
    }
    std::string now;
    // Already switched: no change is added for the link, though one for finishing the release may
    // be there. A link that cannot be read is replaced like one with another target.
    if (ReadLinkAt(rootfd, release::kCurrentLink, now) && now == target) return done;
  } else if (errno != ENOENT) {
    done.error = Because("cannot examine", current, errno);
    return done;
  }
  // A new link under the module's temporary name (a leftover a sweep knows), renamed over it.
  const std::string temporary = NewTemporaryName();
  // Made in the root itself, so the rename stays within one directory and replaces current in one
  // step: a reader finds the old link or the new one, and no moment without a link.
  if (::symlinkat(target.c_str(), rootfd, temporary.c_str()) != 0) {
    done.error = Because("cannot switch", current, errno);
    return done;
  }
  if (::renameat(rootfd, temporary.c_str(), rootfd, release::kCurrentLink) != 0) {
    // Saved first, because unlinkat may overwrite errno.
    const int err = errno;
    ::unlinkat(rootfd, temporary.c_str(), 0);
    done.error = Because("cannot switch", current, err);
    return done;
  }
  if (driverbottom::Error err = SyncDirectory(rootfd, root)) {
    done.error = Reason(err);
    return done;
  }
  done.Change("switched " + current + " to " + target, PathChange::CHANGED, current);
  return done;
}

// The limit is enforced by the timeout program and not by this process. It takes a duration of 0
// as no limit at all.
CheckRun ThisMachine::RunCheck(const std::vector<std::string>& argv, int seconds) {
  // timeout(1) ends it (and, 2 s later, kills it) when its time is up: status 124.
  std::vector<std::string> command = {"timeout", "-k", "2", std::to_string(seconds)};
  command.insert(command.end(), argv.begin(), argv.end());
  remote::ProcessResult r = remote::RunProcess(command);
  CheckRun run;
  run.status = r.status;
  run.timedOut = r.status == 124;
  // All of the standard output comes first, then the error output, so the order in which the check
  // wrote across the two is lost.
  run.output = r.out + r.err;
  // A negative status means no run to judge. A check that ran and failed has a positive status and
  // leaves error unset.
  if (r.status < 0) run.error = "cannot run the check: " + remote::LastLine(r.err);
  return run;
}

}  // namespace local
