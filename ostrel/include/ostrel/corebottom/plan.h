// Plans: what a run would change, worked out after the initial and desired states are known
// and before anything is changed.
//
// A resource kind opts in by making what it mints (an Ensurable), or what it presents (a file
// destination holder, a policy attacher), implement one of the capabilities below. The core
// module asks for them with dynamic_cast; a kind that implements none of them appears in a plan
// as "would run (this kind does not describe its changes)", so a plan never claims that
// nothing would change where it cannot see.
//
// Every operation here changes nothing outside the process: no file, directory or remote
// resource is created, touched or removed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "morvel/utils/secrets.h"
#include "ostrel/corebottom/core.h"
#include "ostrel/corebottom/files.h"
#include "ostrel/corebottom/policy.h"

namespace corebottom {

enum class PlanAction { CREATE, CHANGE, REMOVE, UNCHANGED };

// One property whose value would change. An absent text means there is no value: Before for a
// resource that does not exist yet, After for one that would be removed.
struct PlanField {
  std::string Name;
  std::optional<std::string> Before;
  std::optional<std::string> After;
};

// A list of things a change touches, such as the files a pour would write: at most the plan's
// limit of items kept, in the order they would be touched, and how many there are in all.
struct PlanList {
  std::string Title;
  std::vector<std::string> Items;
  size_t Total = 0;

  // Counts item and keeps it while fewer than limit are kept.
  void Add(const std::string& item, size_t limit) {
    if (Items.size() < limit) Items.push_back(item);
    Total++;
  }
};

// How the content of one file would change (asked for with --diff): the lines of a unified
// diff of its old and new text, as the kind made them (without line ends), or, when there is
// no diff to show, a one-line note in its place ("binary file", "too large to show").
struct PlanDiff {
  std::string Title;               // what changes, such as the file's path
  std::vector<std::string> Lines;  // the diff's lines; empty when Note says why there are none
  std::string Note;
};

// What one call of the last phase would do.
struct Change {
  PlanAction Action = PlanAction::UNCHANGED;
  std::vector<PlanField> Fields;  // what differs, old -> new
  std::vector<PlanList> Lists;    // details: files written, documents attached
  std::vector<PlanDiff> Diffs;    // with --diff only (PlanQuestion::Diff): how contents change
};

// What the plan asks: which call the last phase would make, with the states that the line
// presented in the initial and the desired mode (absent when it presented nothing).
struct PlanQuestion {
  bool TearDown = false;  // the call would be TearDown; otherwise UpdateReality
  driverbottom::Value Initial;
  driverbottom::Value Desired;
  size_t ListLimit = 20;  // how many items a PlanList keeps
  bool Diff = false;      // --diff: describe how contents would change too (Change::Diffs)
};

// The capability of what a kind mints for ensure: describe what UpdateReality (or TearDown,
// question.TearDown) would do, given the states of the initial and desired modes.
class ChangeDescriber : public virtual driverbottom::Object {
 public:
  virtual Change DescribeChange(const PlanQuestion& question) = 0;
};

// A file destination that writes nothing: it compares every file poured into it with what is
// there and describes what the same pour into the real destination would change.
class PlanningDest : public virtual FileDest, public virtual ChangeDescriber {};

// The capability of a DestHolder that can plan a pour: each call answers a fresh planning
// destination for the same place ObtainDest answers.
class PlanDestHolder : public virtual driverbottom::Object {
 public:
  virtual PlanningDest* ObtainPlanDest(const PlanQuestion& question) = 0;
};

// The capability of a PolicyAttacher that can plan an attachment: what Attach(document) would
// change after the attachments planned before it in the same plan; it remembers this one as
// planned and writes nothing.
class PlanAttacher : public virtual driverbottom::Object {
 public:
  virtual Change PlanAttach(PolicyDocument* document, const PlanQuestion& question) = 0;
};

// One line of a plan: an action of a target and what its call in the last phase would do.
struct PlanEntry {
  std::string Kind;  // the resource kind, or the verb ("files.copy")
  std::string Name;  // the instance name, or the verb's arguments as written
  const driverbottom::Location* Loc = nullptr;
  bool Described = true;  // false: the kind does not describe its changes; Change is empty
  corebottom::Change Change;
};

// The capability of an action: what its call in the last phase (question.TearDown says which)
// would do. No entry means the call would do nothing at all.
class PlannedAction : public virtual Action {
 public:
  virtual std::vector<PlanEntry> Plan(const PlanQuestion& question) = 0;
};

// The secrets of the run, as plans see them: the process's secrets (morvel/utils/secrets.h),
// the texts a script marked secret (env.secret, sensitive) and those modules added (AddSecret
// there, or Add here: the same record). A plan shows a field or an item that is a leading part
// of a secret path as SECRET_SHOWN, and any other text with its secrets masked.
class Secrets : public virtual driverbottom::Object {
 public:
  void Add(const std::string& text) { utils::AddSecret(text); }
  // Whether text contains a secret, or is a leading part of a secret path ("/srv" of the secret
  // "/srv/site"), which would tell part of it.
  bool Covers(const std::string& text) const { return utils::TellsOfSecret(text); }
  // What a plan shows for a field's value or a list's item.
  std::string Shown(const std::string& text) const {
    if (!utils::AnySecrets()) return text;
    return utils::TellsOfSecret(text) && !utils::ContainsSecret(text) ? std::string(utils::SECRET_SHOWN)
                                                                      : utils::MaskSecrets(text);
  }
  // What a plan shows for the lines of a diff (PlanDiff::Lines): utils::MaskDiffSecrets of them,
  // a line that holds a secret and the removed lines of its change shown as "-(secret)".
  std::vector<std::string> ShownDiff(const std::vector<std::string>& lines) const {
    if (!utils::AnySecrets()) return lines;
    std::string joined;
    for (const std::string& line : lines) joined += line + "\n";
    std::string masked = utils::MaskDiffSecrets(joined);
    std::vector<std::string> out;
    for (size_t start = 0; start < masked.size();) {
      size_t end = masked.find('\n', start);
      out.push_back(masked.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }
};

// The Secrets record of the driver, kept in CoreTools under "ostrel.secrets"; made on the first
// call. Every record answers for the same process-wide secrets.
inline Secrets* SecretsOf(driverbottom::CoreTools& core) {
  driverbottom::Value kept = core.RetrieveOther("ostrel.secrets");
  if (auto* secrets = kept.As<Secrets>()) return secrets;
  auto* secrets = driverbottom::New<Secrets>();
  core.StoreOther("ostrel.secrets", secrets);
  return secrets;
}

// The arguments of the line whose verb stands at verb, as written: the line's text after the
// verb, trimmed ("content dir" for "files.copy content dir"); "" without a location.
inline std::string ArgumentsAsWritten(const driverbottom::Location* verb) {
  if (verb == nullptr || verb->Line == nullptr) return "";
  const std::string& text = verb->Line->Text;
  size_t start = text.find_first_of(" \t", static_cast<size_t>(verb->Offset));
  if (start == std::string::npos) return "";
  start = text.find_first_not_of(" \t", start);
  size_t end = text.find_last_not_of(" \t");
  return start == std::string::npos ? "" : text.substr(start, end - start + 1);
}

// The answer for what a kind minted, for a plan: its own description when it is a
// ChangeDescriber, otherwise an entry that says the kind does not describe its changes.
inline PlanEntry PlanMinted(driverbottom::Object* minted, std::string kind, std::string name,
                            const driverbottom::Location* loc, const PlanQuestion& question) {
  PlanEntry entry{std::move(kind), std::move(name), loc, false, {}};
  if (auto* describer = dynamic_cast<ChangeDescriber*>(minted)) {
    entry.Described = true;
    entry.Change = describer->DescribeChange(question);
  }
  return entry;
}

}  // namespace corebottom
