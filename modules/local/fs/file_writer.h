// The one way the local module writes a file: compared in place first, then written under a
// temporary name and renamed over its own.
//
// Every write happens inside a directory the module holds open by descriptor: sub-directories
// are opened from their parent's descriptor and never through a symbolic link, temporary files
// are created inside that descriptor under short fixed-length names, and renamed within it. So
// a level that someone swaps for a link while a run goes on is refused, never followed: nothing
// is written outside the directory that was opened.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "fs/owned_fd.h"
#include "fs/staged_file.h"
#include "morvel/driverbottom/error.h"
#include "ostrel/corebottom/files.h"

namespace local {

// How a file's permission bits are chosen when it is written.
struct FileModePolicy {
  bool fixed = false;  // every file written gets exactly mode
  mode_t mode = 0;
  // The owner and group every file written gets, a new one before it is renamed into place, an
  // unchanged one in place (unset: those of the file it replaces, or this process's).
  std::optional<uid_t> uid{};
  std::optional<gid_t> gid{};
  // The owner and group as the line names them (a name or a number): in the log lines here, and
  // looked up on each machine of a group's pour.
  std::string ownerName{};
  std::string groupName{};
};

// The outcome of writing one file.
struct WriteResult {
  bool written = false;  // false: the file already held exactly these bytes
  bool modeSet = false;  // an unchanged file got the policy's fixed bits
  bool ownerSet = false;  // an unchanged file got the policy's owner or group
  size_t bytes = 0;      // the bytes of the source
  driverbottom::Error error;
  // With deferred effects, when modeSet or ownerSet: the unchanged file, still open, for
  // SetUnchangedAttributes or SetUnchangedMode
  // (which closes it; otherwise it closes with the result).
  OwnedFd unchangedFd;
  // The source (a SourceFile) changed every time it was read: nothing was written, the file in
  // place is as it was, and error is empty (the caller decides what it costs).
  bool changedWhileRead = false;
};

// Writes what reader yields to the entry name of the directory open at dirfd, atomically.
//
// A reader that is a SourceFile over a regular file is read by pread only, in windows of a
// fixed size (never mapped: a file cut short meanwhile cannot fault, and memory stays bounded
// whatever the size), and as one version: its size, change and modification times and inode
// are taken before and after, and a file that changed meanwhile is read again, three times in
// all, then left out (changedWhileRead). Its holes (SEEK_DATA, SEEK_HOLE) stay holes in the
// file written, and holes at the same place in both files are not even read when comparing.
//
// The existing file is compared in place first: when it already holds the same bytes nothing
// at all is written (no temporary file; the directory does not change). Otherwise the content
// goes to a temporary file created mode 0600 in the same directory, which gets its permission
// bits and is made durable (fsync) before it is renamed over the name. The bits: those of the
// policy when fixed; else the existing file's mode and owner are kept; else a new file gets the
// source's permission bits (when the reader is a SourceFile; without set-id bits) or 0666,
// masked by the process umask. A replaced regular file also keeps its access ACL and extended
// attributes (system.posix_acl_access, user.*, security.*, and trusted.* where this process
// may read them): the replacement gets exactly those, and a failure to give it one is a failure
// to write it. An unchanged file gets the policy's fixed bits when they differ.
// A symbolic link at name is replaced, never written through; a directory there is an error.
// On failure the temporary file is removed and the existing file is left as it was. The caller
// syncs the directory once its renames are done.
//
WriteResult WriteFileAt(int dirfd, const std::string& dirPath, const std::string& name, corebottom::Reader* reader,
                        const FileModePolicy& policy = {});

// WriteFileAt's planning form: nothing at all is changed; the comparison is made the same way
// and the result says what WriteFileAt would do (written, modeSet), without a temporary file
// or a log line.
WriteResult PlanFileAt(int dirfd, const std::string& dirPath, const std::string& name, corebottom::Reader* reader,
                       const FileModePolicy& policy);

// When StageFileAt gives an unchanged file the policy's bits: at once (and logs it), or, with
// Deferred, never (the caller gives them with SetUnchangedMode).
enum class StageEffects { Now, Deferred };

// WriteFileAt up to the rename: when the content differs, the written result comes with staged
// filled in, and the file still has to be made durable and published (or discarded). A file
// already identical is handled exactly as WriteFileAt does; with Deferred effects it is left as
// it is instead, and when it needs the policy's bits the caller gives them with SetUnchangedMode.
// With Deferred effects nothing is logged and nothing changes under a final name, so any thread may
// call it (after PrepareWriterThreads), reading the source only by Read, pread and mmap.
WriteResult StageFileAt(int dirfd, const std::string& dirPath, const std::string& name, corebottom::Reader* reader,
                        const FileModePolicy& policy, StagedFile* staged, StageEffects effects = StageEffects::Now);

// Gives the unchanged file of result (path names it) the bits mode, and logs that it did.
driverbottom::Error SetUnchangedMode(WriteResult& result, const std::string& path, mode_t mode);
// Gives the unchanged file of result the owner, group and bits of policy where they differ (the
// owner first: a change of owner may clear set-id bits), and logs each.
driverbottom::Error SetUnchangedAttributes(WriteResult& result, const std::string& path, const FileModePolicy& policy);

// Reads once what writing files needs from the process (its umask), so that threads may call
// StageFileAt afterwards.
void PrepareWriterThreads();

// For tests: hook (nullptr: none) is called with the source's descriptor and the attempt
// (from 0) on the thread that reads a regular source file, after each reading of it (the
// comparison, or the copy when it differs) and before its status is taken again.
void SetSourceReadHookForTesting(void (*hook)(int fd, int attempt));

// The same for a text.
WriteResult WriteTextAt(int dirfd, const std::string& dirPath, const std::string& name, const std::string& text);
// StageFileAt for a text.
WriteResult StageTextAt(int dirfd, const std::string& dirPath, const std::string& name, const std::string& text,
                        const FileModePolicy& policy, StagedFile* staged, StageEffects effects);

// WriteFileAt into the directory at dir (opened following symbolic links: it is the place the
// caller names), then syncs the directory when the file was written.
WriteResult WriteAtomically(const std::string& dir, const std::string& name, corebottom::Reader* reader);
WriteResult WriteTextAtomically(const std::string& dir, const std::string& name, const std::string& text);

}  // namespace local
