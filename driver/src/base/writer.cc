#include "morvel/utils/writer.h"

#include "morvel/utils/secrets.h"

namespace utils {

void FileWriter::Write(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), file_); }

namespace {

// Standard error carries dumps of the model when a run cannot go on: each piece written is
// masked (utils/secrets.h) as a log line is.
class maskingWriter : public FileWriter {
 public:
  using FileWriter::FileWriter;
  void Write(std::string_view bytes) override { FileWriter::Write(MaskSecrets(bytes)); }
};

}  // namespace

Writer& StdoutWriter() {
  static auto* writer = new FileWriter(stdout);
  return *writer;
}

Writer& StderrWriter() {
  static auto* writer = new maskingWriter(stderr);
  return *writer;
}

}  // namespace utils
