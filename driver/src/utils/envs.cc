#include "morvel/utils/envs.h"

#include <cstdlib>

#include "morvel/utils/files.h"
#include "morvel/utils/log.h"

namespace utils {

EnvsResult ReadEnvs(const std::string& file) {
  EnvsResult out;
  auto [lines, err] = FileAsLines(file);
  if (err) {
    if (!IsNotExist(err)) out.err = err;
    return out;
  }
  Envs envs;
  for (const auto& line : PruneLines(lines)) {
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
    Logf("setting environment variable %s", {name});
    (void)setenv(name.c_str(), value.c_str(), 1);
  }
}

}  // namespace utils
