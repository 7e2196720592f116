// File-system helpers of the local module: lexical path checks, and the one way the module
// walks and writes a destination.
//
// Every write happens inside a directory the module holds open by descriptor: sub-directories
// are opened from their parent's descriptor and never through a symbolic link, temporary files
// are created inside that descriptor under short fixed-length names, and renamed within it. So
// a level that someone swaps for a link while a run goes on is refused, never followed: nothing
// is written outside the directory that was opened.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "morvel/driverbottom/error.h"
#include "ostrel/corebottom/files.h"

namespace local {

// The path cleaned lexically; empty when it is not absolute.
std::string CleanAbsolute(const std::string& path);

// An error when name cannot stand for one entry of a directory: empty, ".", "..", or
// containing "/" (or a NUL byte).
driverbottom::Error CheckEntryName(const std::string& name);

// Opens the sub-directory name of the directory open at dirfd (dirPath names it in messages),
// creating it first when create is set and it is missing. A symbolic link is refused, never
// followed; so is anything else that is not a directory. On success fd is the new descriptor
// (the caller closes it) and created says whether this call made the directory.
struct SubdirResult {
  int fd = -1;
  bool created = false;
  bool missing = false;  // without create: it does not exist (error says so too)
  driverbottom::Error error;
};
SubdirResult OpenSubdirectory(int dirfd, const std::string& dirPath, const std::string& name, bool create);

// How a file's permission bits are chosen when it is written.
struct FileModePolicy {
  bool fixed = false;  // every file written gets exactly mode
  mode_t mode = 0;
};

// The outcome of writing one file.
struct WriteResult {
  bool written = false;  // false: the file already held exactly these bytes
  bool modeSet = false;  // an unchanged file got the policy's fixed bits
  size_t bytes = 0;      // the bytes of the source
  driverbottom::Error error;
  // With deferred effects, when modeSet: the unchanged file, still open, for SetUnchangedMode
  // (which closes it; the caller closes it itself should it not call that).
  int unchangedFd = -1;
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
// With planOnly nothing at all is changed: the comparison is made the same way and the result
// says what a real write would do (written, modeSet), without a temporary file or a log line.
WriteResult WriteFileAt(int dirfd, const std::string& dirPath, const std::string& name, corebottom::Reader* reader,
                        const FileModePolicy& policy = {}, bool planOnly = false);

// A file written completely under a temporary name (still mode 0600, open, not yet durable),
// waiting to be published over its name.
struct StagedFile {
  int dirfd = -1;    // the directory, held by the caller until the file is published
  std::string path;  // the final path, for messages
  std::string temp;  // its temporary name in the directory
  std::string name;  // its final name there
  int fd = -1;       // open for writing until published
  mode_t mode = 0;   // the bits it gets when published
  bool chown = false;  // give it uid and gid (those of the file it replaces)
  uid_t uid = 0;
  gid_t gid = 0;
  dev_t device = 0;  // of its file system
  size_t bytes = 0;
  // When it replaces a regular file: the ACL and extended attributes it gets when published
  // (after the owner, which would clear a capability, and before the bits), as names and values.
  bool keepAttributes = false;
  std::vector<std::pair<std::string, std::string>> attributes;
};

// WriteFileAt up to the rename: when the content differs, the written result comes with staged
// filled in, and the file still has to be made durable and published (or discarded). A file
// already identical is handled exactly as WriteFileAt does; with deferEffects it is left as it
// is instead, and when it needs the policy's bits the caller gives them with SetUnchangedMode.
// With deferEffects nothing is logged and nothing changes under a final name, so any thread may
// call it (after PrepareWriterThreads), reading the source only by Read, pread and mmap.
WriteResult StageFileAt(int dirfd, const std::string& dirPath, const std::string& name, corebottom::Reader* reader,
                        const FileModePolicy& policy, StagedFile* staged, bool deferEffects = false);

// Gives the unchanged file of result (path names it) the bits mode, and logs that it did.
driverbottom::Error SetUnchangedMode(WriteResult& result, const std::string& path, mode_t mode);

// Makes the content of a staged file durable; on failure it is discarded.
driverbottom::Error SyncStaged(StagedFile& file);

// Reads once what writing files needs from the process (its umask), so that threads may call
// StageFileAt afterwards.
void PrepareWriterThreads();

// For tests: hook (nullptr: none) is called with the source's descriptor and the attempt
// (from 0) on the thread that reads a regular source file, after each reading of it (the
// comparison, or the copy when it differs) and before its status is taken again.
void SetSourceReadHookForTesting(void (*hook)(int fd, int attempt));

// Gives a staged file its owner, the attributes it keeps, and bits, syncs it again when sync is set (its content must be
// durable already), closes it and renames it over its name. On failure it is discarded.
driverbottom::Error PublishStaged(StagedFile& file, bool sync);

// Closes and removes a staged file.
void DiscardStaged(StagedFile& file);

// The same for a text.
WriteResult WriteTextAt(int dirfd, const std::string& dirPath, const std::string& name, const std::string& text);

// WriteFileAt into the directory at dir (opened following symbolic links: it is the place the
// caller names), then syncs the directory when the file was written.
WriteResult WriteAtomically(const std::string& dir, const std::string& name, corebottom::Reader* reader);
WriteResult WriteTextAtomically(const std::string& dir, const std::string& name, const std::string& text);

// Whether name is one of the temporary names this module gives files while it writes them
// (also the longer form that earlier versions used).
bool IsTemporaryName(const std::string& name);

// Why a source with such a name is skipped (a sweep of leftovers would remove it), for the log
// line "local: skipped PATH: WHY" of every destination.
extern const char kTemporaryNameSkipped[];

// Removes the temporary files an interrupted run left in the directory open at dirfd: regular
// files with a temporary name, owned by this process's user, with no other link. Logs each one
// it removes, and each one it cannot remove with the reason; answers how many it removed.
int RemoveLeftovers(int dirfd, const std::string& dirPath);

// The names RemoveLeftovers would remove, without removing them.
std::vector<std::string> FindLeftovers(int dirfd);

// Whether the entry name of the directory open at dirfd is where a file system is mounted (its
// own or a bind mount of a directory or a file, also of the same device): a different device,
// else the kernel's mount-root attribute (statx), else, on kernels without it, a different mount
// id than dirfd's. A missing entry is none.
bool IsMountPointAt(int dirfd, const std::string& name);

// IsMountPointAt for an absolute path (its parent is opened following symbolic links).
bool IsMountPoint(const std::string& path);

// The id of the mount the entry name of the directory open at dirfd (itself, for ".") is on, as
// /proc/self/mountinfo numbers them; -1 when the kernel cannot tell. Never follows a link.
int MountIdAt(int dirfd, const std::string& name);

// Removes the entry name of the directory open at dirfd and, when it is a directory, everything
// in it, opening every level from its parent's descriptor and never following a symbolic link
// (a link is removed, not what it points to). A missing entry is no error.
// It never crosses into another mounted file system: a mount point in the tree (name itself
// included) is kept with what is in it, with a log line naming it, and so are the directories
// above it; kept (when given) then says so.
driverbottom::Error RemoveTreeAt(int dirfd, const std::string& dirPath, const std::string& name, bool* kept = nullptr);

// RemoveTreeAt for an absolute path (its parent is opened following symbolic links).
driverbottom::Error RemoveTree(const std::string& path, bool* kept = nullptr);

// The log line of a mount point that a teardown keeps.
void LogKeptMountPoint(const std::string& path);

// Makes the directory open at fd durable (its entries and renames).
driverbottom::Error SyncDirectory(int fd, const std::string& path);

// The text of errno.
std::string SystemError(int err);

// Permission bits as four octal digits ("0755"), as logs and dumps show them.
std::string Octal(unsigned mode);

// What a source that is not a regular file is, for the log line that skips it ("a named pipe").
const char* NotRegular(mode_t mode);

}  // namespace local
