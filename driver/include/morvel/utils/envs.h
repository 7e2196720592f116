// Environment files: lines of NAME=VALUE applied to the process environment.
//
// Each line is stripped; empty lines and lines beginning with "#" are ignored; every other line
// must contain "=": the name is everything before the first "=", the value everything after it,
// as they stand (no quoting, escaping or expansion). A later line for a name replaces an earlier
// one.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "morvel/driverbottom/error.h"

namespace utils {

// The variables of one file, keyed by name. Kept sorted so that SetEnvs logs in a stable order.
using Envs = std::map<std::string, std::string>;

struct EnvsResult {
  std::optional<Envs> envs;  // absent when the file does not exist
  driverbottom::Error err;   // set when the file exists but cannot be read
};

// Reads one environment file. A line without "=" stops the program with
// "env var did not have =: " followed by the stripped line.
EnvsResult ReadEnvs(const std::string& file);

// Sets every variable in the process environment, logging each name (never a value). A variable
// that cannot be set (an empty name) is skipped silently.
void SetEnvs(const Envs& envs);

// The log line for an environment file found in none of dirs: the folders searched and the
// environment files (*.envs) they hold, with the closest to file first named as a guess.
std::string EnvsNotFoundHint(const std::vector<std::string>& dirs, const std::string& file);

}  // namespace utils
