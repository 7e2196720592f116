// File-tree helpers of the golden runner: the scratch copy a case runs in, its removal, and the
// description of the paths a case lists as results.
#pragma once

#include <string>
#include <vector>

namespace golden {

// Copies the folder `from` to `to` (which must not exist): directories with their permission
// bits, regular files with their content and permission bits, symbolic links as links (never
// followed, dangling ones included). Answers "" or what went wrong.
std::string CopyTree(const std::string& from, const std::string& to);

// Removes `path` and everything below it without following symbolic links; a missing path is
// not an error. Answers "" or what went wrong.
std::string RemoveTree(const std::string& path);

// Describes each of `paths` (relative to `root`), in the order given, and, for a directory,
// everything below it in ascending byte order of names:
//   == PATH: directory 0755
//   == PATH: file 0644        followed by the content (a missing final newline is marked with
//                             "\ no newline at end of file")
//   == PATH: symbolic link to TARGET
//   == PATH: absent
//   == PATH: other            (devices, sockets, fifos)
// Empty lines and lines starting with '#' in the list are skipped by the caller.
std::string DescribePaths(const std::string& root, const std::vector<std::string>& paths);

}  // namespace golden
