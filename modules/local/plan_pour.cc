/*
 * Works out what copying a tree into a directory would change, without writing. One pourPlan
 * collects the result: Relative makes a destination for each sub-directory that points at the same
 * plan, and PourInto reads a source fully into memory and sorts it into files to write, modes to
 * set or unchanged. DescribeChange reads those shared lists, so it must be asked after the last
 * file is poured.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "morvel/driverbottom/error.h"
#include "plan_local.h"

namespace local {

namespace {

using corebottom::PlanAction;

// What one planned copy would do, shared by the destinations of its directories.
struct pourPlan {
  bool fixedMode;
  unsigned mode;
  size_t limit;
  corebottom::PlanList written{"files to write", {}, 0};
  corebottom::PlanList created{"directories to create", {}, 0};
  corebottom::PlanList modes{"file modes to set", {}, 0};
  size_t unchanged = 0;
};

std::string readAll(corebottom::Reader* reader) {
  std::string content;
  char buffer[65536];
  for (;;) {
    auto [got, err] = reader->Read(buffer, sizeof buffer);
    if (err || got == 0) break;
    content.append(buffer, got);
  }
  return content;
}

// Whether the regular file at path holds exactly content.
bool holds(const std::string& path, const struct stat& st, const std::string& content) {
  // Different sizes settle it without opening the file.
  if (static_cast<size_t>(st.st_size) != content.size()) return false;
  // O_NOFOLLOW covers a symbolic link put there after the caller's lstat.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  std::string buffer(65536, '\0');
  size_t at = 0;
  bool same = true;
  for (;;) {
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got <= 0) {
      // The end of the file counts as equal only when every byte of content was matched; a file
      // that has become shorter, or a read error, counts as different.
      same = got == 0 && at == content.size();
      break;
    }
    // The length test must come first: a file that grew since lstat would make memcmp read past
    // the end of content.
    if (at + static_cast<size_t>(got) > content.size() ||
        std::memcmp(buffer.data(), content.data() + at, static_cast<size_t>(got)) != 0) {
      same = false;
      break;
    }
    at += static_cast<size_t>(got);
  }
  ::close(fd);
  return same;
}

class planningDest : public corebottom::PlanningDest {
 public:
  // prefix: the path of this directory within the copy ("" or "sub/"); exists: whether the
  // directory is there now.
  planningDest(pourPlan* plan, std::string dir, std::string prefix, bool exists)
      : plan_(plan), dir_(std::move(dir)), prefix_(std::move(prefix)), exists_(exists) {}

  void PourInto(const std::string& name, corebottom::Reader* reader) override {
    std::string content = readAll(reader);
    std::string path = dir_ + "/" + name;
    struct stat st {};
    // The order matters: st is filled by lstat before its type is tested, and holds gets a regular
    // file. Anything else at that path, a symbolic link included, counts as a file to write.
    if (!exists_ || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !holds(path, st, content)) {
      plan_->written.Add(prefix_ + name, plan_->limit);
    } else if (plan_->fixedMode && (st.st_mode & 07777) != plan_->mode) {
      // Reached when the bytes are equal, so a file is listed once, as written or as a mode:
      // "bin/tool 0644 -> 0755".
      plan_->modes.Add(prefix_ + name + " " + OctalMode(st.st_mode) + " -> " + OctalMode(plan_->mode), plan_->limit);
    } else {
      plan_->unchanged++;
    }
  }

  corebottom::RelativeResult Relative(const std::string& name) override {
    std::string path = dir_ + "/" + name;
    struct stat st {};
    // Below a directory that does not exist yet nothing is looked up, so a whole new subtree is
    // listed as created and written.
    bool exists = exists_ && ::lstat(path.c_str(), &st) == 0;
    if (exists && !S_ISDIR(st.st_mode)) {
      // A copy refuses to follow a symbolic link or to write into something else.
      return {nullptr, driverbottom::Error::New("local: " + path + " is not a directory")};
    }
    if (!exists) plan_->created.Add(prefix_ + name, plan_->limit);
    // The prefix grows with each level: "lib" within "sub/" gives "sub/lib/", which keeps the
    // listed names relative to the top of the copy.
    return {driverbottom::New<planningDest>(plan_, path, prefix_ + name + "/", exists), driverbottom::Error()};
  }

  corebottom::Change DescribeChange(const corebottom::PlanQuestion&) override {
    corebottom::Change change;
    for (const corebottom::PlanList* list : {&plan_->created, &plan_->written, &plan_->modes})
      if (list->Total > 0) change.Lists.push_back(*list);
    // With three empty lists the action keeps its default, so a copy that changes nothing plans no
    // change.
    if (!change.Lists.empty()) change.Action = PlanAction::CHANGE;
    return change;
  }

 private:
  pourPlan* plan_;
  std::string dir_;
  std::string prefix_;
  bool exists_;
};

}  // namespace

corebottom::PlanningDest* PlanCopyInto(const std::string& dir, bool fixedMode, unsigned mode, size_t limit) {
  auto* plan = driverbottom::New<pourPlan>();
  plan->fixedMode = fixedMode;
  plan->mode = mode;
  plan->limit = limit;
  struct stat st {};
  // A missing dir, or a symbolic link in its place, counts as absent: every poured file is then
  // listed as written. The top directory itself is not put in the created list.
  bool exists = ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  return driverbottom::New<planningDest>(plan, dir, "", exists);
}

}  // namespace local
