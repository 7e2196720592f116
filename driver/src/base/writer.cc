#include "morvel/utils/writer.h"

namespace utils {

void FileWriter::Write(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), file_); }

Writer& StdoutWriter() {
  static auto* writer = new FileWriter(stdout);
  return *writer;
}

Writer& StderrWriter() {
  static auto* writer = new FileWriter(stderr);
  return *writer;
}

}  // namespace utils
