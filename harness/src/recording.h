// The harness's recording side: every channel appends to its own file in the record
// directory at once, so that a run that stops part-way leaves everything recorded so far.
#pragma once

#include <string>

#include "harness/recorder.h"
#include "morvel/driverbottom/driverbottom.h"
#include "morvel/testhelpers/testhelpers.h"
#include "morvel/utils/writer.h"

namespace harness {

// A byte writer that appends to a file, opening and closing it on every write.
class AppendWriter : public utils::Writer {
 public:
  explicit AppendWriter(std::string path) : path_(std::move(path)) {}
  void Write(std::string_view bytes) override;

 private:
  std::string path_;
};

// "testhelpers.TestStorer": each export is introduced by a line naming its number and mode.
class Storer : public testhelpers::TestStorer {
 public:
  explicit Storer(const std::string& dir) : out_(dir + "/exports") {}
  driverbottom::IndentWriter* GetWriter(int mode) override;

 private:
  AppendWriter out_;
  int count_ = 0;
};

// "testhelpers.TestStepLogger": the pieces are written one after another.
class StepLogger : public testhelpers::TestStepLogger {
 public:
  explicit StepLogger(const std::string& dir) : out_(dir + "/steplog") {}
  void Log(std::string_view format, const utils::Args& args = {}) override;

 private:
  AppendWriter out_;
};

// One named channel of the test runner, written to "channel-<name>".
class Channel : public driverbottom::ErrorHandler {
 public:
  explicit Channel(std::string path) : out_(std::move(path)) {}
  void Close() override;
  void Fail() override;
  std::pair<size_t, driverbottom::Error> Write(std::string_view bytes) override;
  void WriteMsg(const std::string& text) override;
  void Writef(std::string_view format, const utils::Args& args = {}) override;

 private:
  AppendWriter out_;
};

class Runner : public driverbottom::TestRunner {
 public:
  explicit Runner(std::string dir) : dir_(std::move(dir)) {}
  driverbottom::ErrorHandler* ErrorHandlerFor(const std::string& name) override;

 private:
  std::string dir_;
};

// "harness.Recorder": the lines test modules record, in "records".
class FileRecorder : public Recorder {
 public:
  explicit FileRecorder(const std::string& dir) : out_(dir + "/records") {}
  void Record(const std::string& line) override;

 private:
  AppendWriter out_;
};

}  // namespace harness
