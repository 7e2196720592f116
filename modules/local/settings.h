// The settings the local module reads from the process environment (MORVEL_LOCAL_*), which an
// environment file may have set. Each is checked as a whole when the module registers, so that
// a malformed value stops the program (status 2) before anything is changed; unset or empty
// means the default.
#pragma once

#include <string>

#include "morvel/driverbottom/error.h"

namespace local {

// Checks every MORVEL_LOCAL_* variable: the first that holds a value it does not take, as an
// error naming the variable and the values it takes (never the value itself: values from
// environment files are not logged).
driverbottom::Error CheckSettings();

// A whole number from 0 to max, in decimal digits only (no sign, space or unit).
bool ParseWholeNumber(const std::string& text, long max, long& out);

}  // namespace local
