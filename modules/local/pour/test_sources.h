// For the module's tests: files read and written whole, and a source file as the pourer hands
// it over (a reader that is also a SourceFile).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "fs/owned_fd.h"
#include "gtest/gtest.h"
#include "ostrel/corebottom/files.h"

namespace localtest {

inline std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

inline void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Opened when made, with its status as it was then (which may be stale by the time it is
// read); read through the descriptor's offset.
class RealSource : public corebottom::Reader, public corebottom::SourceFile {
 public:
  explicit RealSource(std::string path) : path_(std::move(path)) {
    fd_.Reset(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    EXPECT_TRUE(fd_.Valid()) << path_;
    ::fstat(fd_.Get(), &status_);
  }
  std::pair<size_t, driverbottom::Error> Read(char* buffer, size_t size) override {
    ssize_t n = ::read(fd_.Get(), buffer, size);
    if (n < 0) return {0, driverbottom::Error::New("read failed")};
    return {static_cast<size_t>(n), driverbottom::Error()};
  }
  const std::string& SourcePath() const override { return path_; }
  const struct stat& SourceStatus() const override { return status_; }
  int Descriptor() const override { return fd_.Get(); }

 private:
  std::string path_;
  local::OwnedFd fd_;
  struct stat status_ {};
};

}  // namespace localtest
