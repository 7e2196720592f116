// A directory of this machine as a file destination: what files.copy pours into.
#pragma once

#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

#include "content/patterns.h"

#include "fs/file_writer.h"
#include "fs/owned_fd.h"
#include "fs/staged_file.h"
#include "ostrel/corebottom/files.h"
#include "ostrel/corebottom/plan.h"
#include "pour/compare_pool.h"
#include "pour/pending.h"

namespace local {

// What one copy did; logged as one summary line when the copy is over.
struct CopyStats {
  std::string root;
  int written = 0;
  int unchanged = 0;
  size_t bytes = 0;
  int recordLine = -1;  // the run record's line of the copy (ostrel/corebottom/record.h)
  bool prune = false;   // the copy prunes: its summary has a second line with removed
  int removed = 0;      // entries a prune removed (files, links and directories, each counted)
};

// What a copy leaves alone and what it removes besides writing (none by default). A name that
// matches exclude (its path below the root) is neither written nor removed, and the walk does
// not go into an excluded directory. With prune, once the pour of a directory is over,
// everything in it that the source does not have is removed: files, links (never what they
// point to) and whole sub-trees, by descriptor, never crossing into another file system (a
// mount point is kept, and a directory of the walk that is one is not pruned), never an
// excluded name at any depth, never a temporary file of this module (the sweep's). A name the
// source holds but could not pour (corebottom::UnpouredDest) is kept.
struct PourRules {
  content::Patterns exclude;
  bool prune = false;
};

// What a copy into a directory would do, found without changing anything (see PlanCopyInto).
// Paths are full paths in the destination, except skipped, which names the sources.
struct CopyPlan {
  std::string root;
  std::vector<std::string> written;    // files that would be written: new, or their content differs
  std::vector<std::string> created;    // directories that would be created (the root too, when missing)
  std::vector<std::string> modesSet;   // unchanged files that would get the fileMode bits
  std::vector<std::string> ownersSet;  // unchanged files that would get the fileOwner or fileGroup
  std::vector<std::string> skipped;    // sources that would be skipped: not regular files
  std::vector<std::string> reserved;   // sources that would be skipped: named as a temporary file
  std::vector<std::string> leftovers;  // temporary files of interrupted runs that would be removed
  std::vector<std::string> removed;    // what a prune would remove (what a directory holds first)
  std::vector<std::string> mountsKept; // mount points a prune would keep
  // With diffs (asked before the pour), each file that would be replaced has its diff here.
  bool diffs = false;
  std::vector<corebottom::PlanDiff> fileDiffs;
  int unchanged = 0;
  size_t bytes = 0;  // of the files that would be written
  // The error that would stop the real copy, and where everything after it is left out; empty
  // when the copy would go through.
  std::string stop;
};

// One directory of a copy, held open by descriptor from its parent's descriptor (the root: by
// the lock of the destination). Files are written with WriteFileAt; the directory is synced
// once when it is finished, if anything in it changed.
class DirectoryDest : public corebottom::FileDest,
                      public corebottom::FinishedDest,
                      public corebottom::UnpouredDest,
                      public StagedOwner {
 public:
  // The copying form. The root of a copy into dir borrows lockedRoot, the descriptor its lock
  // holds; every other directory owns fd, and closes it when it is finished and its files are
  // published. Leftovers of interrupted runs in the directory are removed first
  // (leftoversChecked: the caller found none). With pending, changed files are staged there and
  // published in batches (the root publishes what is left when it is finished); without, each
  // is synced and renamed at once. With pool, files poured from a SourceFile are compared and
  // staged there while the walk goes on; whatever the run can observe still happens in the
  // order they were poured (see compare_pool.h), so the copy behaves exactly as without.
  DirectoryDest(std::string dir, int lockedRoot, CopyStats* stats, FileModePolicy policy, PendingFiles* pending = nullptr,
                ComparePool* pool = nullptr);
  DirectoryDest(std::string dir, OwnedFd fd, CopyStats* stats, FileModePolicy policy, PendingFiles* pending,
                ComparePool* pool, bool leftoversChecked = false);
  // The planning form: nothing is changed; what the copy would do is added to plan instead. It
  // owns fd, which holds none for a directory that does not exist yet.
  DirectoryDest(std::string dir, OwnedFd fd, CopyPlan* plan, FileModePolicy policy);
  // Writes the file atomically; identical content is left untouched. A source that is not a
  // regular file (a device, a named pipe, a socket, a symbolic link to a directory) is skipped
  // with a log line naming it, and so is one whose name is of the form this module gives its
  // temporary files (which a later run would sweep as a leftover). A failure stops the program
  // through the logger with the reason: nothing half-written is left behind.
  void PourInto(const std::string& name, corebottom::Reader* reader) override;
  // The sub-directory name, created when missing; a symbolic link is never followed.
  corebottom::RelativeResult Relative(const std::string& name) override;
  // Syncs the directory when something in it changed (with syncfs: at the next publication),
  // and closes it when it is owned; the root publishes every file still staged.
  void Finished() override;
  void Published(int count) override;
  // A name the source holds and did not pour: a prune keeps it.
  void Unpoured(const std::string& name) override;
  // The rules of the copy (null: none), for the root; every sub-directory takes them on.
  void SetRules(const PourRules* rules);

 private:
  friend class pourTask;
  friend class finishTask;
  // What the synchronous path does after comparing or staging one file, for a file the pool
  // handled: the mode of an unchanged file, the counts, the staging or the rename, a stop.
  // A source that changed while it was read is told so through trouble.
  void ApplyPour(const std::string& name, WriteResult& result, StagedFile& staged, corebottom::SourceTrouble* trouble);
  // Finished's work: the sync of the directory, its closing, the publication at the root.
  void FinishNow();
  // Applies what the pool holds (a no-op without a pool).
  void Settle();

  // Removes the leftovers of interrupted runs (with a plan: notes them), unless leftoversChecked.
  void SweepLeftovers(bool leftoversChecked);

  // Exclusion and prune (PourRules).
  // The path of name below the root, as the patterns match it.
  std::string Below(const std::string& name) const { return below_.empty() ? name : below_ + "/" + name; }
  bool Excluded(const std::string& name, bool isDir) const {
    return rules_ != nullptr && !rules_->exclude.Empty() && rules_->exclude.ExcludesEntry(Below(name), isDir);
  }
  // What child, the sub-directory name, takes on; pruned says whether it is pruned too (not a
  // new directory, nor a mount point).
  void Hand(DirectoryDest* child, const std::string& name, bool pruned) const;
  // Removes (with a plan: lists) what this directory holds that the source does not have.
  void Prune();
  // The diff of name, which the plan would replace, from what is there to what reader held.
  void PlanDiff(const std::string& name, corebottom::Reader* reader);

  std::string dir_;
  OwnedFd owned_;    // the directory's descriptor, when this destination closes it
  int fd_;           // the descriptor in use: owned_'s, or the lock's at the root; -1: none
  const bool root_;  // the root of a real copy (it publishes what is staged when finished)
  bool dirty_ = false;
  bool finished_ = false;      // no more files or sub-directories are taken
  bool finishedNow_ = false;   // FinishNow ran (the pool may finish a directory later)
  CopyStats* stats_;
  FileModePolicy policy_;
  CopyPlan* plan_;
  PendingFiles* pending_;
  int staged_ = 0;  // files of this directory waiting in pending_
  ComparePool* pool_;
  bool compareInPool_ = true;  // files poured here go to pool_ (else only what it holds is settled)
  std::deque<std::string> inPool_;  // names poured here whose tasks are not applied yet, in order

  const PourRules* rules_ = nullptr;
  std::string below_;      // this directory's path below the root ("" at the root)
  bool pruned_ = false;    // this directory is pruned when it is finished
  std::unordered_set<std::string> sourceNames_;  // what the source has here (kept by the prune)
};

// A destination at the root of one copy into dir, locked for this run (see lock.h). The
// summary of the previous copy is logged first; the last one is logged when the program ends.
corebottom::FileDest* BeginCopyInto(const std::string& dir, FileModePolicy policy = {}, const PourRules* rules = nullptr);

// The copy's part of the end of a run, called by the run object (run.h) in its fixed order.
// On a stop: the staged files of the copy in progress are removed (a stop leaves no temporary
// file). At exit: what the comparison pool holds is applied, files still staged are removed
// (the program stopped during the copy) and the last copy's summary is logged.
void EndCopyOnStop();
void EndCopyAtExit();

// A destination that plans a copy into dir: poured into like BeginCopyInto's (by the same walk),
// it changes nothing, takes no lock and logs nothing, and fills plan with exactly what the copy
// would do then, decided by the same comparison code: which files it would write, which
// directories it would create, which bits it would set, what it would skip, and the error that
// would stop it. Neither PourInto nor Relative ever stops the program.
// A destination for an excluded sub-directory of a source: whatever is poured into it is left
// alone.
corebottom::FileDest* NewExcludedDest();

corebottom::FileDest* PlanCopyInto(const std::string& dir, CopyPlan* plan, FileModePolicy policy = {},
                                   const PourRules* rules = nullptr);

}  // namespace local
