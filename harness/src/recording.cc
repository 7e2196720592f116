#include "recording.h"

#include <cstdio>

#include "morvel/utils/dump.h"
#include "morvel/utils/format.h"

namespace harness {

void AppendWriter::Write(std::string_view bytes) {
  std::FILE* file = std::fopen(path_.c_str(), "ab");
  if (file == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

driverbottom::IndentWriter* Storer::GetWriter(int mode) {
  out_.Write(utils::Sprintf("=== export %d: mode %d ===\n", {++count_, mode}));
  return utils::NewIndentWriter(out_);
}

void StepLogger::Log(std::string_view format, const utils::Args& args) { out_.Write(utils::Sprintf(format, args)); }

void Channel::Close() { out_.Write("[closed]\n"); }
void Channel::Fail() { out_.Write("[failed]\n"); }
std::pair<size_t, driverbottom::Error> Channel::Write(std::string_view bytes) {
  out_.Write(bytes);
  return {bytes.size(), {}};
}
void Channel::WriteMsg(const std::string& text) { out_.Write(text); }
void Channel::Writef(std::string_view format, const utils::Args& args) { out_.Write(utils::Sprintf(format, args)); }

driverbottom::ErrorHandler* Runner::ErrorHandlerFor(const std::string& name) {
  return driverbottom::New<Channel>(dir_ + "/channel-" + name);
}

void FileRecorder::Record(const std::string& line) {
  out_.Write(line);
  if (line.empty() || line.back() != '\n') out_.Write("\n");
}

}  // namespace harness
