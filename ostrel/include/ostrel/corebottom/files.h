// The value contracts of the file verbs: sources that pour files into destinations.
#pragma once

#include <sys/stat.h>

#include "ostrel/corebottom/core.h"

namespace corebottom {

// ---- File contracts -------------------------------------------------------------------------

// A readable byte source handed to FileDest::PourInto; Read answers the bytes read (0 at the
// end) and an error.
class Reader : public virtual driverbottom::Object {
 public:
  virtual std::pair<size_t, driverbottom::Error> Read(char* buffer, size_t size) = 0;
};

class FileDest;

// Something that can pour files: all of them (sub-directories through the destination's
// Relative) or one named file.
class FileSource : public virtual driverbottom::Object {
 public:
  virtual void PourAll(FileDest* dest) = 0;
  virtual void PourOut(const std::string& name, FileDest* dest) = 0;
};

struct RelativeResult {
  FileDest* dest = nullptr;
  driverbottom::Error error;
};

// Where files are poured; supplied by other modules. PourInto receives one file by its bare
// name and must have read what it wants by the time it returns (the source is closed then; no
// result: what the destination does with the content is its own business). Relative answers
// the destination for a nested directory, or an error.
class FileDest : public virtual driverbottom::Object {
 public:
  virtual void PourInto(const std::string& name, Reader* reader) = 0;
  virtual RelativeResult Relative(const std::string& name) = 0;
};

// Optional capabilities. A destination discovers them by a cast and does without them when they
// are missing; every source and destination works without them as before.

// Offered by a Reader over an open file: what the source knows about that file. The descriptor
// stays open, and the status valid, until PourInto returns. Reading through the descriptor moves
// the reader's position as Read does. A destination may keep a duplicate of the descriptor and
// read the file after PourInto returns, by pread or mmap only (never through the shared
// offset; moving the offset with lseek, SEEK_DATA or SEEK_HOLE, to find the file's holes, is
// allowed: Read then goes on from wherever the offset was left). The file is open without blocking (O_NONBLOCK, which changes nothing for a regular
// file), so that reading one that is not regular (a device, a named pipe, a directory reached
// through a symbolic link) can never hang.
class SourceFile : public virtual driverbottom::Object {
 public:
  // The path the source opened, for messages.
  virtual const std::string& SourcePath() const = 0;
  // The status of the open file (fstat): its type, permission bits and size.
  virtual const struct stat& SourceStatus() const = 0;
  virtual int Descriptor() const = 0;
};

// Offered by a Reader that is a SourceFile: a destination that could not read the file as one
// version (its size or change time moved while it read it, every time it tried) calls
// ChangedWhileRead instead of writing what it read, before the copy is over (possibly after
// PourInto returned, on the thread that poured). The source logs the file and counts it as one
// it could not copy: the copy goes on with the rest and fails at its end, as for a file that
// could not be opened.
class SourceTrouble : public virtual driverbottom::Object {
 public:
  virtual void ChangedWhileRead() = 0;
};

// Implemented by a destination that wants to know when a source has poured everything it will
// pour into it: its own files and every sub-directory below it. A source that offers it calls
// Finished once per destination, after the last PourInto or Relative on it; calls after the
// first do nothing. files.copy also calls it on the root destination when the copy is over.
class FinishedDest : public virtual driverbottom::Object {
 public:
  virtual void Finished() = 0;
};

// Implemented by a destination that wants to know the names of the files a source holds and
// does not pour (one it could not open, a symbolic link to nothing, a socket): the source calls
// Unpoured(name) where it would have called PourInto, so that, for instance, a destination that
// removes what the source does not have keeps them.
class UnpouredDest : public virtual driverbottom::Object {
 public:
  virtual void Unpoured(const std::string& name) = 0;
};

// The value a files.copy destination evaluates to; supplied by other modules.
class DestHolder : public virtual driverbottom::Object {
 public:
  virtual FileDest* ObtainDest() = 0;
};

}  // namespace corebottom
