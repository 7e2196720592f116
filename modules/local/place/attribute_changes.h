// How both machines word what they did to a file's attributes and links, so that a group's log
// reads as this machine's.
#pragma once

#include <cstdio>
#include <string>

#include "place/machine.h"

namespace local {

inline std::string OwnerChanged(const std::string& path, const Attributes& a) {
  return "set the owner of " + path + " to " + a.ownerName;
}
inline std::string GroupChanged(const std::string& path, const Attributes& a) {
  return "set the group of " + path + " to " + a.groupName;
}
inline std::string ModeChanged(const std::string& path, unsigned bits) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", bits & 07777);
  return "set the mode of " + path + " to " + text;
}
inline std::string LinkMade(const std::string& path, const std::string& target, bool replaced) {
  return (replaced ? "changed the link " : "created the link ") + path + " to " + target;
}
// What is in the way of a link: "PATH exists and is a directory, not a link".
inline std::string NotALink(const std::string& path, Entry::Kind kind) {
  const char* what = kind == Entry::Kind::Directory ? "a directory" : kind == Entry::Kind::File ? "a file" : "not a link";
  if (kind != Entry::Kind::Directory && kind != Entry::Kind::File) return path + " exists and is not a link";
  return path + " exists and is " + what + ", not a link";
}

}  // namespace local
