// The list of step names recorded during resolution, indexed so that the storage never has to
// walk it: a step's position (its first occurrence), and for any step name the latest of its
// occurrences at or before a given position, are both answered without a scan.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace runtime {

class StepList {
 public:
  // Appends name; answers its new position.
  int Record(const std::string& name);
  // The position of name's first occurrence, or -1 if it was never recorded.
  int FirstPosition(const std::string& name) const;
  // The latest occurrence of name at a position <= at, or -1 if there is none.
  int LatestAtOrBefore(const std::string& name, int at) const;
  // Every position of name, ascending (empty if never recorded).
  const std::vector<int>& Positions(const std::string& name) const;
  const std::vector<std::string>& Names() const { return names_; }
  const std::string& NameAt(int position) const { return names_[position]; }

 private:
  std::vector<std::string> names_;
  std::unordered_map<std::string, std::vector<int>> positions_;
};

}  // namespace runtime
