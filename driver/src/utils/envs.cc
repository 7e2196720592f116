/*
 * Reads NAME=value files into a table, puts such a table into the process environment, and words
 * the hint for a file that was not found. Reading goes through FileAsLines and PruneLines, so
 * blank lines and comments do not reach the parsing.
 */
#include "morvel/utils/envs.h"

#include <cstdlib>

#include "morvel/utils/closest.h"
#include "morvel/utils/files.h"
#include "morvel/utils/log.h"

namespace utils {

EnvsResult ReadEnvs(const std::string& file) {
  EnvsResult out;
  auto [lines, err] = FileAsLines(file);
  if (err) {
    // A missing file leaves both envs and err unset, which differs from an empty file, whose table
    // is present but empty.
    if (!IsNotExist(err)) out.err = err;
    return out;
  }
  Envs envs;
  for (const auto& line : PruneLines(lines)) {
    // Only the first = splits: C==x gives the name C and the value =x. Blanks beside the = stay in
    // name and value.
    size_t eq = line.find('=');
    if (eq == std::string::npos) Stop("env var did not have =: " + line);
    envs[line.substr(0, eq)] = line.substr(eq + 1);
  }
  out.envs = std::move(envs);
  return out;
}

void SetEnvs(const Envs& envs) {
  for (const auto& [name, value] : envs) {
    // A name the environment cannot hold (empty) is skipped without a message.
    if (name.empty()) continue;
    // Only the name is logged, since a value may be a secret.
    Logf("setting environment variable %s", {name});
    (void)setenv(name.c_str(), value.c_str(), 1);
  }
}

std::string EnvsNotFoundHint(const std::vector<std::string>& dirs, const std::string& file) {
  const std::string suffix = ".envs";
  std::string searched, found;
  std::vector<std::string> stems;
  for (const auto& dir : dirs) {
    searched += (searched.empty() ? "" : ", ") + dir;
    NamesResult names = FindFiles(dir, suffix);
    if (names.err) {
      searched += " (cannot be read)";
      continue;
    }
    for (const auto& name : names.names) {
      found += (found.empty() ? "" : ", ") + JoinPath(dir, name);
      stems.push_back(name.substr(0, name.size() - suffix.size()));
    }
  }
  std::string hint = "looked for " + file + " in " + searched;
  if (found.empty()) return hint + "; there are no environment files (*" + suffix + ") there";
  hint += "; the environment files there are " + found;
  // The stems have lost their suffix, so dev.envs must be compared as dev.
  std::string stem = file.size() > suffix.size() && file.ends_with(suffix) ? file.substr(0, file.size() - suffix.size()) : file;
  std::vector<std::string> closest = ClosestNames(stem, stems);
  if (!closest.empty()) hint += ": did you mean -e " + closest.front() + "?";
  return hint;
}

}  // namespace utils
