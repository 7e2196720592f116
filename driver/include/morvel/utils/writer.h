// Byte writers: where dumps, exports and user messages are written.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "morvel/driverbottom/object.h"

namespace utils {

class Writer : public virtual driverbottom::Object {
 public:
  virtual void Write(std::string_view bytes) = 0;
};

// A writer over a C stream (errors are ignored).
class FileWriter : public Writer {
 public:
  explicit FileWriter(std::FILE* file) : file_(file) {}
  void Write(std::string_view bytes) override;

 private:
  std::FILE* file_;
};

// A writer that collects everything in memory.
class StringWriter : public Writer {
 public:
  void Write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

// Standard output: user messages and documents that their makers mask already (a plan).
Writer& StdoutWriter();
// Standard error: dumps; every piece written is masked of secrets (utils/secrets.h).
Writer& StderrWriter();

}  // namespace utils
