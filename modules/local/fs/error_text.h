// The words of log lines and messages about files: errno, permission bits, kinds of files.
#pragma once

#include <sys/types.h>

#include <string>

namespace local {

// The text of errno.
std::string SystemError(int err);

// Permission bits as four octal digits ("0755"), as logs and dumps show them.
std::string Octal(unsigned mode);

// What a source that is not a regular file is, for the log line that skips it ("a named pipe").
const char* NotRegular(mode_t mode);

}  // namespace local
