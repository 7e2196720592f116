/*
 * Gathers what the lines of a run did and renders it as one JSON document, printed at most once.
 * BeginLine returns an index that later reports pass back, and CurrentLine gives the open one;
 * reports with an index out of range are dropped. One mutex guards the gathered state, and since
 * it is not recursive, Print and Json, which lock it themselves, are called only after it is
 * released. With Json set, StartRecord wires Print to a stop hook and an exit handler, and
 * whichever way of ending comes first writes the document. The recorder also drives the progress
 * line.
 */
#include "plan/record.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "morvel/utils/log.h"
#include "ostrel/corebottom/plan.h"
#include "plan/jsontext.h"
#include "plan/plan.h"
#include "plan/progress.h"
#include "vars/vars.h"

namespace plan {

namespace {

using corebottom::MachineOutcome;
using corebottom::PathChange;
using nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// The layout of the run record; raised as the plan's is (fields may be added without it).
constexpr int RECORD_FORMAT_VERSION = 1;

// How a line or a machine came out, worst first.
enum class Outcome { FAILED, REMOVED, CREATED, CHANGED, UNCHANGED };

const char* outcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::FAILED:
      return "failed";
    case Outcome::REMOVED:
      return "removed";
    case Outcome::CREATED:
      return "created";
    case Outcome::CHANGED:
      return "changed";
    case Outcome::UNCHANGED:
      return "unchanged";
  }
  return "unchanged";
}

// Relies on Outcome being declared worst first: the smaller value wins, so worse(CHANGED, CREATED)
// is CREATED. Reordering the enum would change every combined outcome.
Outcome worse(Outcome a, Outcome b) { return a < b ? a : b; }

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct copyRecord {
  std::string Root;
  int64_t Written = 0, Unchanged = 0, Bytes = 0;
};

// Shared by lines and machines; lineJson erases the root again for a machine's copies.
ordered_json copyJson(const std::string& root, int64_t written, int64_t unchanged, int64_t bytes) {
  ordered_json out;
  PutText(out, "root", root);
  out["written"] = written;
  out["unchanged"] = unchanged;
  out["bytes"] = bytes;
  return out;
}

ordered_json listJson(const corebottom::PlanList& list) {
  ordered_json out;
  out["title"] = list.Title;
  PutTexts(out, "items", list.Items);
  out["total"] = list.Total;
  return out;
}

// Result starts at UNCHANGED, the mildest outcome, so folding with worse can only make it graver.
struct machineRecord {
  std::string Name;
  Outcome Result = Outcome::UNCHANGED;
  std::string Reason;
  double Seconds = 0;
  std::vector<copyRecord> Copies;
  corebottom::PlanList Changes{"changes", {}, 0};
};

// The outcome of a machine's change, told by the first word of its log text.
Outcome changeOutcome(const std::string& change) {
  // rfind with position 0 tests the prefix only, without searching the rest of the text. Text that
  // starts with neither word counts as a change.
  if (change.rfind("created", 0) == 0) return Outcome::CREATED;
  if (change.rfind("removed", 0) == 0) return Outcome::REMOVED;
  return Outcome::CHANGED;
}

// Line stays unset when the action has no known position, and lineJson then writes null for both
// file and line.
struct lineRecord {
  std::string Target;
  std::string Verb, Kind, Name;
  std::string File;
  std::optional<int64_t> Line;
  std::string Reason;  // the failure that stopped the run on this line
  Clock::time_point Start;
  double Seconds = 0;
  std::vector<copyRecord> Copies;
  corebottom::PlanList Created{"created", {}, 0}, Written{"written", {}, 0}, Changed{"changed", {}, 0},
      Removed{"removed", {}, 0};
  corebottom::PlanList Done{"done", {}, 0};  // changes of no path, as logged
  std::vector<machineRecord> Machines;

  // A reason settles it as failed. Otherwise the tests run from mild to grave, each overwriting
  // the last: two created paths and one removed give REMOVED. The machines are folded in at the
  // end, so one failed machine makes the whole line failed. Copies are not consulted here.
  Outcome Result() const {
    Outcome result = Outcome::UNCHANGED;
    if (!Reason.empty()) return Outcome::FAILED;
    if (Changed.Total > 0 || Written.Total > 0 || Done.Total > 0) result = Outcome::CHANGED;
    if (Created.Total > 0) result = Outcome::CREATED;
    if (Removed.Total > 0) result = Outcome::REMOVED;
    for (const machineRecord& m : Machines) result = worse(result, m.Result);
    return result;
  }
};

// Verb, kind and name of the line at loc, as written: "ensure Directory "site"" gives the verb
// ensure, the kind Directory and the name site; a line of another verb ("files.copy content
// dir") has no kind, and its name is its arguments as written.
void readLine(lineRecord& line, const driverbottom::Location* loc) {
  line.File = Position(loc);
  if (line.File.empty()) return;
  // Cuts the position at its last colon, so that a colon inside the path itself survives.
  line.File = line.File.substr(0, line.File.rfind(':'));
  line.Line = loc->Line->Line;
  const std::string& text = loc->Line->Text;
  // Clamped to the text's length, since substr throws when it starts past the end.
  size_t at = std::min(text.size(), static_cast<size_t>(loc->Offset));
  size_t end = text.find_first_of(" \t", at);
  line.Verb = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
  std::string args = corebottom::ArgumentsAsWritten(loc);
  // Only these three verbs are split into kind and name. For the others the arguments up to " =>"
  // become the name, or all of them when there is no arrow.
  if (line.Verb != "ensure" && line.Verb != "find" && line.Verb != "coin") {
    line.Name = args.substr(0, args.find(" =>"));
    return;
  }
  size_t space = args.find_first_of(" \t");
  line.Kind = args.substr(0, space);
  if (space == std::string::npos) return;
  std::string rest = args.substr(args.find_first_not_of(" \t", space));
  if (!rest.empty() && rest[0] == '"') {
    // For "site" in quotes the closing quote is at 5, so four characters from position 1 give the
    // bare name. Without a closing quote the name runs to the end.
    size_t close = rest.find('"', 1);
    line.Name = rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  } else {
    line.Name = rest.substr(0, rest.find_first_of(" \t"));
  }
}

class recorder : public corebottom::RunRecorder {
 public:
  explicit recorder(RecordOptions options) : options_(std::move(options)), start_(Clock::now()) {}

  // The returned index stays good for the whole run because lines_ only grows. An assignment is
  // unwrapped first, so the verb and position come from the action nested in it. An action that is
  // not Describable still gets a record, with those fields empty.
  int BeginLine(const std::string& target, size_t index, corebottom::Action* action) override {
    std::lock_guard<std::mutex> hold(mu_);
    (void)index;
    lineRecord line;
    line.Target = target;
    driverbottom::Object* inner = action;
    if (auto* assign = dynamic_cast<vars::DoAssign*>(action)) inner = assign->Nested();
    if (auto* described = dynamic_cast<driverbottom::Describable*>(inner)) readLine(line, described->Loc());
    line.Start = Clock::now();
    lines_.push_back(std::move(line));
    current_ = static_cast<int>(lines_.size()) - 1;
    return current_;
  }

  void EndLine(int line) override {
    {
      std::lock_guard<std::mutex> hold(mu_);
      if (!valid(line)) return;
      lines_[line].Seconds = secondsSince(lines_[line].Start);
      if (current_ == line) current_ = -1;
    }
    PauseProgress();
  }

  int CurrentLine() const override {
    std::lock_guard<std::mutex> hold(mu_);
    return current_;
  }

  void Did(int line, const std::string& what) override {
    std::lock_guard<std::mutex> hold(mu_);
    if (valid(line)) lines_[line].Done.Add(what, options_.ListLimit);
  }

  // The path is recorded whatever the options say; only the log lines depend on Verbose and
  // logged. They are written after the lock is released, so log output never runs with the record
  // locked.
  void Path(int line, PathChange change, const std::string& path, bool logged) override {
    {
      std::lock_guard<std::mutex> hold(mu_);
      if (!valid(line)) return;
      lineRecord& l = lines_[line];
      corebottom::PlanList& list = change == PathChange::CREATED   ? l.Created
                                   : change == PathChange::WRITTEN ? l.Written
                                   : change == PathChange::CHANGED ? l.Changed
                                                                   : l.Removed;
      list.Add(path, options_.ListLimit);
    }
    if (!options_.Verbose || logged) return;
    if (change == PathChange::WRITTEN) utils::Logf("wrote %s", {path});
    if (change == PathChange::REMOVED) utils::Logf("removed %s", {path});
  }

  void Copied(int line, const std::string& root, int64_t written, int64_t unchanged, int64_t bytes) override {
    std::lock_guard<std::mutex> hold(mu_);
    if (valid(line)) lines_[line].Copies.push_back({root, written, unchanged, bytes});
  }

  // Outcomes for one machine are merged by name: reports of 1.5 and 0.5 seconds become a single
  // record of 2 seconds with both sets of changes and copies.
  void Machine(int line, const MachineOutcome& outcome) override {
    std::lock_guard<std::mutex> hold(mu_);
    if (!valid(line)) return;
    machineRecord* m = nullptr;
    for (machineRecord& known : lines_[line].Machines)
      if (known.Name == outcome.Name) m = &known;
    if (m == nullptr) {
      lines_[line].Machines.push_back({});
      // Taken after push_back, which may move the vector's elements; a pointer from before it
      // could dangle.
      m = &lines_[line].Machines.back();
      m->Name = outcome.Name;
    }
    m->Seconds += outcome.Seconds;
    for (const std::string& change : outcome.Changes) {
      m->Changes.Add(change, options_.ListLimit);
      m->Result = worse(m->Result, changeOutcome(change));
    }
    // The progress line counts a machine only for an outcome that carries a copy, so change-only
    // reports do not raise its count.
    if (outcome.Copied) {
      ProgressMachine();
      m->Copies.push_back({"", outcome.Written, outcome.Unchanged, outcome.Bytes});
      if (outcome.Written > 0) m->Result = worse(m->Result, Outcome::CHANGED);
    }
    if (!outcome.Error.empty()) {
      // FAILED is the worst value, so later reports without an error cannot lift it. The reason
      // kept is that of the latest error.
      m->Result = Outcome::FAILED;
      m->Reason = outcome.Error;
    }
  }

  // Feeds the progress line only; nothing of it enters the document.
  void FilePoured(int64_t bytes) override { ProgressFile(bytes); }

  void MachineSummary(const std::string& name, const std::string& outcome, const std::string& reason) override {
    EndProgress();  // the fleet's summary follows on standard output
    std::lock_guard<std::mutex> hold(mu_);
    summary_.push_back({name, outcome, reason});
  }

  // A nonzero status makes the document failed, with a stop whose message is null unless Stopped
  // gave one. Status 0 leaves stop null.
  void Finish(int status) override {
    EndProgress();
    {
      std::lock_guard<std::mutex> hold(mu_);
      stopStatus_ = status;
    }
    Print();
  }

  // A stop: the line open now failed with message (the run failed with it outside a line).
  void Stopped(const utils::Stopped& stop) {
    {
      std::lock_guard<std::mutex> hold(mu_);
      stopStatus_ = stop.status;
      stopMessage_ = stop.message;
      while (!stopMessage_.empty() && stopMessage_.back() == '\n') stopMessage_.pop_back();
      // With no line open current_ is -1, and the message then appears only under stop.
      if (valid(current_)) lines_[current_].Reason = stopMessage_;
    }
    Print();
  }

  // Only the latest message is kept. It marks the document failed without blaming a line, and
  // prints nothing itself.
  void Failed(const std::string& message) {
    std::lock_guard<std::mutex> hold(mu_);
    failure_ = message;
    while (!failure_.empty() && failure_.back() == '\n') failure_.pop_back();
  }

  // Prints the document once, if the run asked for it.
  void Print() {
    std::string doc;
    {
      std::lock_guard<std::mutex> hold(mu_);
      if (!options_.Json || printed_) return;
      // Set under the same lock as the test, so of two threads ending the run at once only one
      // goes on to print.
      printed_ = true;
    }
    doc = Json();
    if (options_.File.empty()) {
      // Flushes what the program wrote earlier, so that the document comes after it.
      utils::FlushStdout();
      std::fwrite(doc.data(), 1, doc.size(), stdout);
      std::fflush(stdout);
      return;
    }
    std::ofstream out(options_.File, std::ios::binary | std::ios::trunc);
    out << doc;
    out.close();
    // Tested after close, so a failure to open, write or flush the file is caught in one place.
    if (!out) utils::Logf("cannot write the run record to %s: %s", {options_.File, std::strerror(errno)});
  }

  std::string Json() const {
    std::lock_guard<std::mutex> hold(mu_);
    ordered_json doc;
    doc["format_version"] = RECORD_FORMAT_VERSION;
    doc["record"] = "run";
    doc["teardown"] = options_.TearDown;
    doc["targets"] = ordered_json::array();
    std::map<std::string, int> counts;
    // Seeded with zeros so that outcomes that never occurred still show up in the counts.
    for (const char* name : {"created", "changed", "removed", "unchanged", "failed"}) counts[name] = 0;
    bool anyFailed = false;
    for (const lineRecord& line : lines_) {
      // Only neighbouring lines share a target entry: lines of targets A, B, A give three entries,
      // in the order they ran.
      if (doc["targets"].empty() || doc["targets"].back()["name"] != line.Target) {
        ordered_json target;
        PutText(target, "name", line.Target);
        target["lines"] = ordered_json::array();
        doc["targets"].push_back(target);
      }
      Outcome result = line.Result();
      counts[outcomeName(result)]++;
      anyFailed = anyFailed || result == Outcome::FAILED;
      doc["targets"].back()["lines"].push_back(lineJson(line, result));
    }
    doc["machines"] = ordered_json::array();
    for (const summaryLine& m : summary_) {
      ordered_json item;
      PutText(item, "name", m.Name);
      item["outcome"] = m.Outcome;
      if (m.Reason.empty()) {
        item["reason"] = nullptr;
      } else {
        PutText(item, "reason", m.Reason);
      }
      doc["machines"].push_back(item);
      anyFailed = anyFailed || m.Outcome == "failed";
    }
    doc["counts"] = ordered_json::object();
    // Goes by this list rather than the map, whose alphabetical order would otherwise show in the
    // document.
    for (const char* name : {"created", "changed", "removed", "unchanged", "failed"}) doc["counts"][name] = counts[name];
    doc["seconds"] = secondsSince(start_);
    bool stopped = stopStatus_.has_value() && *stopStatus_ != 0;
    doc["failed"] = anyFailed || stopped || !failure_.empty();
    if (!failure_.empty()) {
      PutText(doc, "failure", failure_);
    } else {
      doc["failure"] = nullptr;
    }
    if (stopped) {
      ordered_json stop;
      stop["status"] = *stopStatus_;
      if (stopMessage_.empty()) {
        stop["message"] = nullptr;
      } else {
        PutText(stop, "message", stopMessage_);
      }
      doc["stop"] = stop;
    } else {
      doc["stop"] = nullptr;
    }
    return doc.dump(2) + "\n";
  }

 private:
  // Call with mu_ held, as it reads the size of lines_. The sign is tested before the cast, which
  // would turn -1 into a huge index.
  bool valid(int line) const { return line >= 0 && static_cast<size_t>(line) < lines_.size(); }

  // The outcome is passed in, so the line shows the same value that Json counted. Most empty
  // fields are written as null, but "done" is left out when there is nothing in it.
  static ordered_json lineJson(const lineRecord& line, Outcome result) {
    ordered_json out;
    out["verb"] = line.Verb;
    if (line.Kind.empty()) {
      out["kind"] = nullptr;
    } else {
      PutText(out, "kind", line.Kind);
    }
    PutText(out, "name", line.Name);
    if (line.Line) {
      PutText(out, "file", line.File);
      out["line"] = *line.Line;
    } else {
      out["file"] = nullptr;
      out["line"] = nullptr;
    }
    out["outcome"] = outcomeName(result);
    if (line.Reason.empty()) {
      out["reason"] = nullptr;
    } else {
      PutText(out, "reason", line.Reason);
    }
    out["seconds"] = line.Seconds;
    out["copies"] = ordered_json::array();
    for (const copyRecord& c : line.Copies) out["copies"].push_back(copyJson(c.Root, c.Written, c.Unchanged, c.Bytes));
    out["paths"] = ordered_json::array();
    for (const corebottom::PlanList* list : {&line.Created, &line.Written, &line.Changed, &line.Removed})
      if (list->Total > 0) out["paths"].push_back(listJson(*list));
    if (line.Done.Total > 0) out["done"] = listJson(line.Done);
    if (line.Machines.empty()) {
      out["machines"] = nullptr;
      return out;
    }
    out["machines"] = ordered_json::array();
    for (const machineRecord& m : line.Machines) {
      ordered_json item;
      PutText(item, "name", m.Name);
      item["outcome"] = outcomeName(m.Result);
      if (m.Reason.empty()) {
        item["reason"] = nullptr;
      } else {
        PutText(item, "reason", m.Reason);
      }
      item["seconds"] = m.Seconds;
      item["copies"] = ordered_json::array();
      for (const copyRecord& c : m.Copies) {
        ordered_json copy = copyJson(c.Root, c.Written, c.Unchanged, c.Bytes);
        copy.erase("root");
        item["copies"].push_back(copy);
      }
      item["changes"] = listJson(m.Changes);
      out["machines"].push_back(item);
    }
    return out;
  }

  // Const, so Path and Print may read the options without the lock.
  const RecordOptions options_;
  const Clock::time_point start_;
  // Mutable so that the const methods CurrentLine and Json can lock it.
  mutable std::mutex mu_;
  std::vector<lineRecord> lines_;
  int current_ = -1;
  bool printed_ = false;
  std::optional<int> stopStatus_;
  std::string stopMessage_;
  std::string failure_;
  struct summaryLine {
    std::string Name, Outcome, Reason;
  };
  std::vector<summaryLine> summary_;
};

// Never destroyed: the exit handlers and stop hooks use it until the process ends.
recorder*& theRecorder() {
  static recorder* one = nullptr;
  return one;
}

utils::StopHook& previousStopHook() {
  static auto* hook = new utils::StopHook();
  return *hook;
}

}  // namespace

// A second call returns the existing recorder and ignores its options. Without Json neither hook
// nor handler is installed, but the recorder still gathers and RecordJson still works.
corebottom::RunRecorder* StartRecord(const RecordOptions& options) {
  if (theRecorder() != nullptr) return theRecorder();
  theRecorder() = new recorder(options);
  corebottom::ActiveRecorder() = theRecorder();
  if (options.Json) {
    previousStopHook() = utils::SetStopHook([](const utils::Stopped& stop) {
      // Records and prints before passing the stop on, so the document is out even if the earlier
      // hook does not return.
      theRecorder()->Stopped(stop);
      if (const utils::StopHook& previous = previousStopHook()) previous(stop);
    });
    // Does nothing when a stop or Finish has already printed. Exit handlers run in reverse order
    // of registration, so those registered earlier run after this one.
    std::atexit([] { theRecorder()->Print(); });
  }
  return theRecorder();
}

void RecordFailure(const std::string& message) {
  if (theRecorder() != nullptr) theRecorder()->Failed(message);
}

// A snapshot that does not count as the printing, so the document is still printed at the end.
std::string RecordJson() { return theRecorder() == nullptr ? "" : theRecorder()->Json(); }

}  // namespace plan
