#include "remotekinds.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "fsutil.h"
#include "morvel/utils/format.h"
#include "morvel/utils/log.h"
#include "remote/fleet.h"

namespace local {

namespace {

using driverbottom::IndentWriter;
using driverbottom::Location;

std::string Octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

// What a source that is not a regular file is, for the log line that skips it (as locally).
const char* NotRegular(mode_t mode) {
  if (S_ISDIR(mode)) return "a symbolic link to a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

mode_t Umask() {
  static const mode_t mask = [] {
    mode_t m = ::umask(022);
    ::umask(m);
    return m;
  }();
  return mask;
}

// Where files.copy pours when the directory is on a group: a staging tree of this machine,
// sent to every machine of the group by rsync when the copy is finished (see remote/fleet.h).
// A staged file has the bits a new local file would get, so that rsync gives a new remote file
// the same ones.
class RemoteDest : public corebottom::FileDest, public corebottom::FinishedDest {
 public:
  RemoteDest(remote::PendingPour* pour, std::string relative) : pour_(pour), relative_(std::move(relative)) {}

  void PourInto(const std::string& name, corebottom::Reader* reader) override {
    if (driverbottom::Error bad = CheckEntryName(name)) utils::StopThroughLogger(bad.Text());
    mode_t bits = 0666 & ~Umask();
    if (auto* source = dynamic_cast<corebottom::SourceFile*>(reader)) {
      mode_t mode = source->SourceStatus().st_mode;
      if (!S_ISREG(mode)) {
        utils::Logf("local: skipped %s: %s", {source->SourcePath(), NotRegular(mode)});
        return;
      }
      bits = mode & 0777 & ~Umask();
    }
    if (pour_->tree.fixedMode) bits = pour_->tree.mode;
    const std::string relative = relative_.empty() ? name : relative_ + "/" + name;
    const std::string path = pour_->tree.stage + "/" + relative;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) utils::StopThroughLoggerf("local: cannot stage %s: %s", {path, SystemError(errno)});
    char buffer[1 << 16];
    for (;;) {
      auto [n, err] = reader->Read(buffer, sizeof buffer);
      if (err) {
        ::close(fd);
        utils::StopThroughLoggerf("local: cannot read %s: %v", {name, err});
      }
      if (n == 0) break;
      if (::write(fd, buffer, n) != static_cast<ssize_t>(n)) {
        ::close(fd);
        utils::StopThroughLoggerf("local: cannot stage %s: %s", {path, SystemError(errno)});
      }
    }
    ::fchmod(fd, bits);
    ::close(fd);
    pour_->tree.files.push_back(relative);
  }

  corebottom::RelativeResult Relative(const std::string& name) override {
    corebottom::RelativeResult result;
    if (driverbottom::Error bad = CheckEntryName(name)) {
      result.error = bad;
      return result;
    }
    std::string relative = relative_.empty() ? name : relative_ + "/" + name;
    std::string path = pour_->tree.stage + "/" + relative;
    if (::mkdir(path.c_str(), 0777 & ~Umask()) == 0) {
      pour_->tree.dirs.push_back(relative);
    } else if (errno != EEXIST) {
      result.error = utils::Errorf("local: cannot stage %s: %s", {path, SystemError(errno)});
      return result;
    }
    result.dest = driverbottom::New<RemoteDest>(pour_, relative);
    return result;
  }

  // The copy is over when its root is finished: the tree goes out now.
  void Finished() override {
    if (relative_.empty() && !finished_) remote::SendPendingPour();
    finished_ = true;
  }

 private:
  remote::PendingPour* pour_;
  std::string relative_;
  bool finished_ = false;
};

// What a Directory line on a group presents: a destination whose text is the path.
class RemoteDirectory : public corebottom::DestHolder, public driverbottom::Describable, public driverbottom::Stringer {
 public:
  RemoteDirectory(const Location* loc, remote::Group* group, std::string path, bool hasMode, unsigned mode,
                  FileModePolicy fileMode = {})
      : loc_(loc), group_(group), path_(std::move(path)), hasMode_(hasMode), mode_(mode), fileMode_(fileMode) {}
  corebottom::FileDest* ObtainDest() override {
    std::string error;
    remote::PendingPour* pour = remote::BeginPour(group_, path_, fileMode_.fixed, fileMode_.mode, error);
    if (pour == nullptr) utils::StopThroughLogger(error);
    return driverbottom::New<RemoteDest>(pour, "");
  }
  const Location* Loc() override { return loc_; }
  std::string ShortDescription() override { return "RemoteDirectory[" + group_->Name() + ":" + path_ + "]"; }
  std::string String() const override { return path_; }
  void DumpTo(IndentWriter& w) override {
    w.Intro("RemoteDirectory");
    w.AttrsWhere(this);
    w.TextAttr("host", group_->Name());
    w.TextAttr("path", path_);
    if (hasMode_) w.TextAttr("mode", Octal(mode_));
    if (fileMode_.fixed) w.TextAttr("fileMode", Octal(fileMode_.mode));
    w.EndAttrs();
  }

 private:
  const Location* loc_;
  remote::Group* group_;
  std::string path_;
  bool hasMode_;
  unsigned mode_;
  FileModePolicy fileMode_;
};

}  // namespace

driverbottom::Expr* TakeHostProperty(corebottom::Properties& properties) {
  for (auto it = properties.begin(); it != properties.end(); ++it) {
    if (it->Name->Id() != "host") continue;
    driverbottom::Expr* host = it->Value;
    properties.erase(it);
    return host;
  }
  return nullptr;
}

remote::Group* EvalHost(corebottom::Tools* tools, driverbottom::Expr* host, const std::string& what) {
  auto* group = tools->Storage()->Eval(host).As<HostGroup>();
  if (group == nullptr) {
    tools->Storage()->Errorf(host->Loc(), "the host of %s must be a Host", {what});
    return nullptr;
  }
  return group->Group();
}

void RemoteDirectoryInitial(const Location* loc, remote::Group* group, const std::string& path,
                            corebottom::ValuePresenter* presenter) {
  std::mutex lock;
  bool found = false;
  unsigned mode = 0;
  remote::OnEveryMachine(group, [&](remote::Connection& c) {
    remote::StepResult r;
    remote::DirState state = remote::ExamineDirectory(c, path);
    r.error = state.error;
    if (state.kind == remote::DirState::NotDirectory) r.error = path + " exists and is not a directory";
    if (state.kind == remote::DirState::Directory) {
      std::lock_guard<std::mutex> hold(lock);
      if (!found) mode = state.mode;
      found = true;
    }
    return r;
  });
  if (!found) {
    presenter->NotFound();
    return;
  }
  presenter->Present(driverbottom::New<RemoteDirectory>(loc, group, path, true, mode));
}

void RemoteDirectoryDesired(const Location* loc, remote::Group* group, const std::string& path, bool hasMode,
                            unsigned mode, FileModePolicy fileMode, corebottom::ValuePresenter* presenter) {
  presenter->Present(driverbottom::New<RemoteDirectory>(loc, group, path, hasMode, mode, fileMode));
}

void RemoteDirectoryUpdate(remote::Group* group, const std::string& path, bool hasMode, unsigned mode) {
  remote::OnEveryMachine(group, [&](remote::Connection& c) { return remote::EnsureDirectory(c, path, hasMode, mode); });
}

void RemoteDirectoryTearDown(remote::Group* group, const std::string& path, const std::string& teardown) {
  if (teardown == "preserve") return;
  remote::OnEveryMachine(group, [&](remote::Connection& c) { return remote::RemoveDirectory(c, path, teardown); });
}

bool RemoteFileExistsAnywhere(remote::Group* group, const std::string& path) {
  std::mutex lock;
  bool found = false;
  remote::OnEveryMachine(group, [&](remote::Connection& c) {
    bool exists = false;
    remote::StepResult r = remote::Exists(c, path, exists);
    std::lock_guard<std::mutex> hold(lock);
    found = found || exists;
    return r;
  });
  return found;
}

void RemoteFileWrite(remote::Group* group, const std::string& path, const std::string& content, const std::string& what,
                     size_t count, bool onlyWhereMissing) {
  std::filesystem::path p(path);
  const std::string dir = p.parent_path().string(), name = p.filename().string();
  // The kinds' own texts begin with "local: "; a machine's lines say it before its name.
  std::string change = utils::Sprintf(what, {path, count});
  if (change.rfind("local: ", 0) == 0) change.erase(0, 7);
  remote::OnEveryMachine(group, [&](remote::Connection& c) {
    bool written = false;
    remote::StepResult r = remote::WriteFile(c, dir, name, content, written, onlyWhereMissing);
    if (written) r.changes.push_back(change);
    return r;
  });
}

corebottom::Change RemoteNotPlanned(remote::Group* group, const corebottom::PlanQuestion&) {
  corebottom::Change change;
  change.Action = corebottom::PlanAction::CHANGE;
  change.Fields.push_back({"host", group->Name(), group->Name() + " (its machines are not examined by a plan)"});
  return change;
}

void RemoteFileRemove(remote::Group* group, const std::string& path) {
  remote::OnEveryMachine(group, [&](remote::Connection& c) { return remote::RemoveFile(c, path); });
}

}  // namespace local
