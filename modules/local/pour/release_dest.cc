#include "pour/release_dest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include "fs/directories.h"
#include "fs/error_text.h"
#include "fs/file_writer.h"
#include "fs/owned_fd.h"
#include "fs/paths.h"
#include "fs/staged_file.h"
#include "kinds/plan_local.h"
#include "fs/temporary_names.h"
#include "morvel/utils/log.h"
#include "ostrel/corebottom/record.h"
#include "place/this_machine.h"
#include "release/poured_sources.h"

namespace local {

namespace {

// A reader over bytes held in memory: a source that offers no file is read once into memory,
// so that it can be compared and then written.
class bytesReader : public corebottom::Reader {
 public:
  explicit bytesReader(const std::string* bytes) : bytes_(bytes) {}
  std::pair<size_t, driverbottom::Error> Read(char* buffer, size_t size) override {
    size_t n = std::min(size, bytes_->size() - at_);
    std::copy(bytes_->data() + at_, bytes_->data() + at_ + n, buffer);
    at_ += n;
    return {n, driverbottom::Error()};
  }

 private:
  const std::string* bytes_;
  size_t at_ = 0;
};

mode_t Umask() {
  static const mode_t mask = [] {
    mode_t m = ::umask(022);
    ::umask(m);
    return m;
  }();
  return mask;
}

// What one copy into a release shares across its directories.
struct releasePour {
  release::Line* line = nullptr;
  bool planning = false;
  std::string currentPath;  // ROOT/releases/CURRENT; empty: no current release
  std::string newPath;      // ROOT/releases/ID.unfinished
  OwnedFd currentRoot;      // open when there is a current release
  OwnedFd newRoot;          // open once made
  // Entries identical to the current release's, in the order poured, not made yet (before the
  // first difference): a directory is made, a file linked, when the release is made.
  struct entry {
    std::string relative;
    bool directory;
  };
  std::vector<entry> pending;
  std::set<std::string> poured;  // every relative path poured, files and directories
  std::vector<std::string> written, linked, skipped, reserved;
  size_t bytes = 0;
  bool differs = false;
  int changedWhileRead = 0;
  release::PouredSources sources;  // what the source handed, for what it could not open
  std::string stop;  // planning: the error that would stop the copy

  // Fails the copy: stops the run, or in a plan notes what would stop it.
  void Fail(const std::string& why) {
    if (!planning) utils::StopThroughLoggerf("local: %s", {why});
    if (stop.empty()) stop = why;
  }

  // Makes ROOT/releases/ID.unfinished (once) and everything identical poured so far in it.
  void Make() {
    differs = true;
    if (planning || newRoot.Valid()) return;
    if (::mkdir(newPath.c_str(), 0777 & ~Umask()) != 0)
      return Fail(utils::Sprintf("cannot create the directory %s: %s", {newPath, SystemError(errno)}));
    newRoot = OwnedFd(::open(newPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!newRoot.Valid()) return Fail(utils::Sprintf("cannot open %s: %s", {newPath, SystemError(errno)}));
    corebottom::RecordPath(corebottom::PathChange::CREATED, newPath);
    for (const entry& e : pending) {
      if (e.directory) {
        MakeDirectory(e.relative);
      } else {
        Link(currentRoot.Get(), e.relative);
      }
    }
    pending.clear();
  }
  void MakeDirectory(const std::string& relative) {
    if (::mkdirat(newRoot.Get(), relative.c_str(), 0777 & ~Umask()) != 0 && errno != EEXIST)
      Fail(utils::Sprintf("cannot create the directory %s/%s: %s", {newPath, relative, SystemError(errno)}));
  }
  void Link(int currentFd, const std::string& relative) {
    if (::linkat(currentFd, relative.c_str(), newRoot.Get(), relative.c_str(), 0) != 0)
      Fail(utils::Sprintf("cannot link %s/%s to %s/%s: %s",
                          {newPath, relative, currentPath, relative, SystemError(errno)}));
  }

  // What the current release holds that the tree left out.
  std::vector<std::string> LeftOut() const {
    std::vector<std::string> out;
    if (currentPath.empty()) return out;
    Tree tree = ThisMachine::Get().ExamineTree(currentPath);
    for (const std::string& e : tree.entries)
      if (poured.count(e) == 0) out.push_back(e);
    return out;
  }
};

// One directory of the copy: relative to the release's root ("" the root itself), with the
// current release's directory of the same name open when it has one.
class releaseDirectory : public corebottom::PlanningDest, public corebottom::FinishedDest {
 public:
  releaseDirectory(releasePour* pour, std::string relative, OwnedFd current)
      : pour_(pour), relative_(std::move(relative)), current_(std::move(current)) {}

  void PourInto(const std::string& name, corebottom::Reader* reader) override {
    if (driverbottom::Error bad = CheckEntryName(name)) return pour_->Fail(bad.Text());
    pour_->sources.Handed(Join(name), reader);
    auto* source = dynamic_cast<corebottom::SourceFile*>(reader);
    if (source != nullptr && !S_ISREG(source->SourceStatus().st_mode)) {
      if (pour_->planning) return pour_->skipped.push_back(source->SourcePath());
      return utils::Logf("local: skipped %s: %s", {source->SourcePath(), NotRegular(source->SourceStatus().st_mode)});
    }
    if (IsTemporaryName(name)) {
      const std::string from = source != nullptr ? source->SourcePath() : name;
      if (pour_->planning) return pour_->reserved.push_back(from);
      return utils::Logf("local: skipped %s: %s", {from, kTemporaryNameSkipped});
    }
    const std::string relative = Join(name);
    pour_->poured.insert(relative);
    // A source that is no file is read into memory once, then compared and written from there.
    std::string bytes;
    if (source == nullptr) {
      char buffer[1 << 16];
      for (;;) {
        auto [n, err] = reader->Read(buffer, sizeof buffer);
        if (err) return pour_->Fail(utils::Sprintf("cannot read %s: %v", {name, err}));
        if (n == 0) break;
        bytes.append(buffer, n);
      }
    }
    auto again = [&]() -> corebottom::Reader* {
      return source != nullptr ? reader : driverbottom::New<bytesReader>(&bytes);
    };
    bool identical = false;
    if (current_.Valid()) {
      WriteResult compared = PlanFileAt(current_.Get(), CurrentDir(), name, again(), {});
      if (compared.error) return pour_->Fail(compared.error.Text());
      if (compared.changedWhileRead) return ChangedWhileRead(reader);
      identical = !compared.written;
    }
    if (identical) {
      pour_->linked.push_back(relative);
      if (!pour_->newRoot.Valid()) {
        if (!pour_->planning) pour_->pending.push_back({relative, false});
        return;
      }
      return pour_->Link(pour_->currentRoot.Get(), relative);
    }
    pour_->written.push_back(relative);
    pour_->Make();
    if (pour_->planning) {
      if (source != nullptr) pour_->bytes += static_cast<size_t>(source->SourceStatus().st_size);
      return;
    }
    if (!NewDir()) return;
    // Written complete under a temporary name and renamed, as the pour writes; made durable
    // all at once, before the release is finished (Machine::SwitchRelease's syncfs), since
    // nothing reads an unfinished release.
    StagedFile staged;
    WriteResult result = StageFileAt(newDir_.Get(), NewDirPath(), name, again(), {}, &staged);
    if (result.error) return pour_->Fail(result.error.Text());
    if (result.changedWhileRead) return ChangedWhileRead(reader);
    if (result.written) {
      if (driverbottom::Error err = PublishStaged(staged, false)) return pour_->Fail(err.Text());
    }
    pour_->bytes += result.bytes;
  }

  corebottom::RelativeResult Relative(const std::string& name) override {
    corebottom::RelativeResult result;
    if (driverbottom::Error bad = CheckEntryName(name)) {
      result.error = bad;
      return result;
    }
    const std::string relative = Join(name);
    pour_->poured.insert(relative);
    OwnedFd current;
    if (current_.Valid()) {
      SubdirResult sub = OpenSubdirectory(current_.Get(), CurrentDir(), name, false);
      if (sub.fd.Valid()) current = std::move(sub.fd);
    }
    if (!current.Valid()) {
      pour_->Make();  // a directory the current release lacks
      if (!pour_->planning && pour_->newRoot.Valid()) pour_->MakeDirectory(relative);
    } else if (pour_->newRoot.Valid()) {
      pour_->MakeDirectory(relative);
    } else if (!pour_->planning) {
      pour_->pending.push_back({relative, true});
    }
    result.dest = driverbottom::New<releaseDirectory>(pour_, relative, std::move(current));
    return result;
  }

  // The root: once the whole tree is poured, the release is complete or there is none.
  void Finished() override {
    if (!relative_.empty() || finished_) return;
    finished_ = true;
    if (!pour_->differs && (pour_->currentPath.empty() || !pour_->LeftOut().empty())) pour_->Make();
    if (pour_->planning) return;
    if (pour_->changedWhileRead > 0)
      utils::StopThroughLoggerf(
          "local: Release %s: %d files changed while they were read; %s is left unfinished and nothing was switched",
          {pour_->line->Name(), pour_->changedWhileRead, pour_->newPath});
    if (!pour_->differs) {
      utils::Logf("local: %s: the tree is the current release's (%s): no release made",
                  {pour_->line->Root(), pour_->currentPath});
      return;
    }
    // A source file that could not be opened never came: the release would lack it.
    if (std::vector<std::string> missed = pour_->sources.Missed(); !missed.empty())
      utils::StopThroughLoggerf(
          "local: Release %s: %d files of the source could not be poured (%s first); %s is left unfinished and "
          "nothing was switched",
          {pour_->line->Name(), static_cast<int64_t>(missed.size()), missed[0], pour_->newPath});
    utils::Logf("local: poured the release %s: %d written, %d linked, %d bytes",
                {pour_->newPath, static_cast<int64_t>(pour_->written.size()), static_cast<int64_t>(pour_->linked.size()),
                 static_cast<int64_t>(pour_->bytes)});
    pour_->newRoot.Reset();
    pour_->line->SwitchAll();
  }

  corebottom::Change DescribeChange(const corebottom::PlanQuestion& question) override {
    corebottom::Change change;
    const size_t limit = question.ListLimit;
    auto add = [&](const std::string& title, const std::vector<std::string>& items) {
      AddPlanList(change, title, items, limit);
    };
    if (pour_->differs) {
      const std::vector<std::string> out = pour_->LeftOut();
      add("files to write", pour_->written);
      if (!pour_->currentPath.empty()) {
        add("files to link from " + pour_->currentPath, pour_->linked);
        add("entries of " + pour_->currentPath + " the new release leaves out", out);
      }
      if (!pour_->stop.empty()) change.Lists.push_back({"the copy would stop with", {pour_->stop}, 1});
      pour_->line->PlanSwitch(0, change, question);
    }
    add("sources to skip (not regular files)", pour_->skipped);
    add("sources to skip (named as this module's temporary files)", pour_->reserved);
    return change;
  }

 private:
  std::string Join(const std::string& name) const { return relative_.empty() ? name : relative_ + "/" + name; }
  std::string CurrentDir() const { return relative_.empty() ? pour_->currentPath : pour_->currentPath + "/" + relative_; }
  std::string NewDirPath() const { return relative_.empty() ? pour_->newPath : pour_->newPath + "/" + relative_; }
  // The directory of the new release this one stands for, opened once.
  bool NewDir() {
    if (newDir_.Valid()) return true;
    newDir_ = relative_.empty()
                  ? OwnedFd(::dup(pour_->newRoot.Get()))
                  : OwnedFd(::openat(pour_->newRoot.Get(), relative_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!newDir_.Valid()) pour_->Fail(utils::Sprintf("cannot open %s: %s", {NewDirPath(), SystemError(errno)}));
    return newDir_.Valid();
  }
  void ChangedWhileRead(corebottom::Reader* reader) {
    pour_->changedWhileRead++;
    if (auto* trouble = dynamic_cast<corebottom::SourceTrouble*>(reader)) trouble->ChangedWhileRead();
  }

  releasePour* pour_;
  std::string relative_;
  OwnedFd current_;
  OwnedFd newDir_;
  bool finished_ = false;
};

releaseDirectory* Begin(release::Line* line, bool planning) {
  auto* pour = new releasePour;  // lives as long as the run: its directories point at it
  pour->line = line;
  pour->planning = planning;
  if (std::optional<std::string> current = line->CurrentOf(0)) pour->currentPath = line->ReleasePath(*current);
  pour->newPath = line->UnfinishedPath(line->NewId());
  OwnedFd current;
  if (!pour->currentPath.empty()) {
    pour->currentRoot = OwnedFd(::open(pour->currentPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!pour->currentRoot.Valid())
      pour->Fail(utils::Sprintf("cannot open %s: %s", {pour->currentPath, SystemError(errno)}));
    else
      current = OwnedFd(::dup(pour->currentRoot.Get()));
  }
  return driverbottom::New<releaseDirectory>(pour, "", std::move(current));
}

}  // namespace

corebottom::FileDest* BeginReleaseCopy(release::Line* line) { return Begin(line, false); }

corebottom::PlanningDest* PlanReleaseCopy(release::Line* line) { return Begin(line, true); }

}  // namespace local
