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

// Where files.copy pours when the directory is on a group: a staging tree of this machine,
// sent to every machine of the group by rsync afterwards (see remote/fleet.h).
class RemoteDest : public corebottom::FileDest {
 public:
  RemoteDest(remote::PendingPour* pour, std::string relative) : pour_(pour), relative_(std::move(relative)) {}

  void PourInto(const std::string& name, corebottom::Reader* reader) override {
    if (driverbottom::Error bad = CheckEntryName(name)) utils::StopThroughLogger(bad.Text());
    const std::string path = Here() + "/" + name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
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
    ::close(fd);
    pour_->files++;
  }

  corebottom::RelativeResult Relative(const std::string& name) override {
    corebottom::RelativeResult result;
    if (driverbottom::Error bad = CheckEntryName(name)) {
      result.error = bad;
      return result;
    }
    std::string relative = relative_.empty() ? name : relative_ + "/" + name;
    std::string path = pour_->stage + "/" + relative;
    if (::mkdir(path.c_str(), 0755) == 0) {
      pour_->dirs.push_back(relative);
    } else if (errno != EEXIST) {
      result.error = utils::Errorf("local: cannot stage %s: %s", {path, SystemError(errno)});
      return result;
    }
    result.dest = driverbottom::New<RemoteDest>(pour_, relative);
    return result;
  }

 private:
  std::string Here() const { return relative_.empty() ? pour_->stage : pour_->stage + "/" + relative_; }

  remote::PendingPour* pour_;
  std::string relative_;
};

// What a Directory line on a group presents: a destination whose text is the path.
class RemoteDirectory : public corebottom::DestHolder, public driverbottom::Describable, public driverbottom::Stringer {
 public:
  RemoteDirectory(const Location* loc, remote::Group* group, std::string path, bool hasMode, unsigned mode)
      : loc_(loc), group_(group), path_(std::move(path)), hasMode_(hasMode), mode_(mode) {}
  corebottom::FileDest* ObtainDest() override {
    std::string error;
    remote::PendingPour* pour = remote::BeginPour(group_, path_, error);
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
    w.EndAttrs();
  }

 private:
  const Location* loc_;
  remote::Group* group_;
  std::string path_;
  bool hasMode_;
  unsigned mode_;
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
                            unsigned mode, corebottom::ValuePresenter* presenter) {
  presenter->Present(driverbottom::New<RemoteDirectory>(loc, group, path, hasMode, mode));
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

void RemoteFileRemove(remote::Group* group, const std::string& path) {
  remote::OnEveryMachine(group, [&](remote::Connection& c) { return remote::RemoveFile(c, path); });
}

}  // namespace local
