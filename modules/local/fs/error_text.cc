/*
 * Turns errno values, permission bits and file kinds into words for messages.
 */
#include "fs/error_text.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace local {

std::string SystemError(int err) { return std::strerror(err); }

// The mask drops the file type, so 0100644 gives "0644"; at most four digits remain, which fit the
// buffer.
std::string Octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

const char* NotRegular(mode_t mode) {
  if (S_ISDIR(mode)) return "a symbolic link to a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace local
