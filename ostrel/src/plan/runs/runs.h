// Real runs of the program in a scratch folder, and snapshots of file trees, for the tests
// that compare what a plan says with what the run then does.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace planruns {

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

// A scratch folder, removed with everything in it when the test ends.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& Path() const { return path_; }
  // Writes text to the file at path under the scratch folder, making its directories.
  void Write(const std::string& path, const std::string& text) const;
  // Runs the program in the scratch folder with the scripts of scripts/ (under it), the core
  // module and the given modules, and args.
  Ran Morvel(const std::vector<std::string>& modules, const std::vector<std::string>& args) const;

 private:
  std::string path_;
};

// What a snapshot keeps of one entry: enough to tell that it was created, touched or removed.
struct Entry {
  char type = '?';  // f file, d directory, l link
  unsigned long inode = 0;
  long long mtimeNs = 0;
  long long size = 0;
  unsigned mode = 0;
  std::string content;  // for files
  bool operator==(const Entry& other) const = default;
};
using Snapshot = std::map<std::string, Entry>;  // by path relative to the root

Snapshot Take(const std::string& root);
// The paths created, changed (inode, time, size, mode or content) or removed between the two.
// A directory whose entries changed has a new time; with directoryTimes false that alone does
// not count.
std::set<std::string> Changed(const Snapshot& before, const Snapshot& after, bool directoryTimes = true);

// Where the programs are: set by the build.
std::string Program();
std::string CoreModule();
std::string TestModule();   // planned_file.so
std::string LocalModule();  // local.so

}  // namespace planruns
