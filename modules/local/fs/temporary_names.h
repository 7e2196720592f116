// The names this module gives files while it writes them, and how it knows them again.
#pragma once

#include <string>

namespace local {

// A fresh temporary name: ".morvel-", twelve random lower-case letters or digits, ".tmp"
// (short and of fixed length, whatever the final name).
std::string NewTemporaryName();

// Whether name is one of the temporary names this module gives files while it writes them
// (also the longer form that earlier versions used).
bool IsTemporaryName(const std::string& name);

// Whether name has the form NewTemporaryName gives, the only form a temporary link ever had.
bool IsCurrentTemporaryName(const std::string& name);

// Why a source with such a name is skipped (a sweep of leftovers would remove it), for the log
// line "local: skipped PATH: WHY" of every destination.
extern const char kTemporaryNameSkipped[];

}  // namespace local
