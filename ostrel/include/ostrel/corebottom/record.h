// The run record: what the last phase of a run did, line by line and machine by machine, for the
// document that --json prints after a deployment or a teardown (see docs/plan.md).
//
// The core module's main handler owns the one recorder of the process and makes it active only
// when a run asks for the record (--json, or --verbose on a run) or shows progress (standard
// error is a terminal, no --no-progress); otherwise Recorder() answers nullptr and every call
// below is skipped, so such a run behaves as before.
// The core module's targets open a line around each call of the last phase; kinds tell the
// recorder what they changed at the points where they log it. The recorder may be called from
// any thread (a fleet's machines are worked on at once); it orders nothing by itself.
//
// The recorder is process-wide (not kept in CoreTools) because the places that know what was
// written (a copy's destination, a fleet's machines) hold no Tools. Modules are loaded with
// RTLD_GLOBAL, so the one inline ActiveRecorder below is shared by all of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ostrel/corebottom/core.h"

namespace corebottom {

// How one path changed.
enum class PathChange { CREATED, WRITTEN, CHANGED, REMOVED };

// What a step of a line did on one machine of a host group.
struct MachineOutcome {
  std::string Name;                  // the machine as the log names it
  std::vector<std::string> Changes;  // the log texts of its changes ("created the directory /srv")
  std::string Error;                 // why it failed; empty on success
  double Seconds = 0;
  bool Copied = false;  // a pour: the counts below are set
  int64_t Written = 0;
  int64_t Unchanged = 0;
  int64_t Bytes = 0;
};

class RunRecorder {
 public:
  virtual ~RunRecorder() = default;
  // Opens the line of action, the index-th of target, for the call the last phase makes; answers
  // its handle, which stays valid for the rest of the run (work finished later, such as a fleet
  // pour sent at the next line, is told against it).
  virtual int BeginLine(const std::string& target, size_t index, Action* action) = 0;
  virtual void EndLine(int line) = 0;
  // The line open now, or -1 outside the last phase.
  virtual int CurrentLine() const = 0;
  // A path the line's call created, wrote, changed (its mode) or removed on this machine;
  // logged says the kind logged it already (--verbose logs the others).
  virtual void Path(int line, PathChange change, const std::string& path, bool logged) = 0;
  // A change of the line's call that is of no path (a program it ran), as the kind logged it.
  virtual void Did(int line, const std::string& what) = 0;
  // The summary of a copy into root, as "copied into ROOT: W written, U unchanged, B bytes" logs it.
  virtual void Copied(int line, const std::string& root, int64_t written, int64_t unchanged, int64_t bytes) = 0;
  // What one step of the line did on one machine of a group.
  virtual void Machine(int line, const MachineOutcome& outcome) = 0;
  // One source file poured (bytes its size), for the progress line.
  virtual void FilePoured(int64_t bytes) = 0;
  // How one machine of a group came out of the whole run, as the fleet's summary says it:
  // "changed", "unchanged" or "failed" (with why). Told once per machine, at the end.
  virtual void MachineSummary(const std::string& name, const std::string& outcome, const std::string& reason) = 0;
  // The process ends now with status (a group's failure or a stop signal at the exit): the
  // record is printed if it can be.
  virtual void Finish(int status) = 0;
};

// The active recorder, or nullptr when the run keeps no record.
inline RunRecorder*& ActiveRecorder() {
  static RunRecorder* active = nullptr;
  return active;
}
inline RunRecorder* Recorder() { return ActiveRecorder(); }

// Opens the line for the scope of a call of the last phase, when a record is kept.
class RecordedLineScope {
 public:
  RecordedLineScope(const std::string& target, size_t index, Action* action)
      : line_(Recorder() == nullptr ? -1 : Recorder()->BeginLine(target, index, action)) {}
  ~RecordedLineScope() {
    if (line_ >= 0) Recorder()->EndLine(line_);
  }
  RecordedLineScope(const RecordedLineScope&) = delete;
  RecordedLineScope& operator=(const RecordedLineScope&) = delete;

 private:
  int line_;
};

// The calls kinds make: nothing when no record is kept or no line is open. RecordPath is for
// a path the kind has logged, RecordPathOf for one it has not (a file a copy wrote).
inline void RecordPath(PathChange change, const std::string& path) {
  if (RunRecorder* r = Recorder(); r != nullptr && r->CurrentLine() >= 0)
    r->Path(r->CurrentLine(), change, path, true);
}
inline void RecordPathOf(int line, PathChange change, const std::string& path) {
  if (RunRecorder* r = Recorder(); r != nullptr && line >= 0) r->Path(line, change, path, false);
}
inline void RecordDid(const std::string& what) {
  if (RunRecorder* r = Recorder(); r != nullptr && r->CurrentLine() >= 0) r->Did(r->CurrentLine(), what);
}
inline void RecordFilePoured(int64_t bytes) {
  if (RunRecorder* r = Recorder()) r->FilePoured(bytes);
}
inline int RecordedLine() {
  RunRecorder* r = Recorder();
  return r == nullptr ? -1 : r->CurrentLine();
}

}  // namespace corebottom
