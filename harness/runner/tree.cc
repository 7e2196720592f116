/*
 * Copies, removes and describes file trees, treating the symbolic links inside them as entries of
 * their own. Copying and removing turn filesystem errors into text, while a description grows in
 * one string as the recursion goes down, each directory before its entries.
 */
#include "tree.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace golden {

namespace fs = std::filesystem;

std::string CopyTree(const std::string& from, const std::string& to) {
  std::error_code ec;
  // Looks at the link itself, so a dangling link at the destination also counts as existing.
  // Without this check a recursive copy would merge into a directory already there.
  if (fs::symlink_status(to, ec).type() != fs::file_type::not_found) return to + " already exists";
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) return "cannot copy " + from + " to " + to + ": " + ec.message();
  return "";
}

std::string RemoveTree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return "cannot remove " + path + ": " + ec.message();
  return "";
}

namespace {

std::string Mode(const struct stat& st) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return text;
}

void Describe(const std::string& root, const std::string& rel, std::string* out) {
  std::string full = root + "/" + rel;
  struct stat st;
  // lstat keeps a link from being described as its target, or as absent when it dangles. It also
  // stops the recursion from entering linked directories, so a link to a parent cannot loop.
  if (lstat(full.c_str(), &st) != 0) {
    *out += "== " + rel + ": absent\n";
    return;
  }
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    fs::path target = fs::read_symlink(full, ec);
    *out += "== " + rel + ": symbolic link to " + (ec ? "?" : target.string()) + "\n";
  } else if (S_ISREG(st.st_mode)) {
    *out += "== " + rel + ": file " + Mode(st) + "\n";
    std::ifstream in(full, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    std::string text = content.str();
    *out += text;
    // The leading newline ends the unfinished last line, so the next "==" header starts on its own
    // line. An empty file gets no marker.
    if (!text.empty() && text.back() != '\n') *out += "\n\\ no newline at end of file\n";
  } else if (S_ISDIR(st.st_mode)) {
    *out += "== " + rel + ": directory " + Mode(st) + "\n";
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(full, ec)) names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order; sorting keeps the description the same from run
    // to run.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) Describe(root, rel + "/" + name, out);
  } else {
    *out += "== " + rel + ": other\n";
  }
}

}  // namespace

std::string DescribePaths(const std::string& root, const std::vector<std::string>& paths) {
  std::string out;
  for (const auto& path : paths) Describe(root, path, &out);
  return out;
}

}  // namespace golden
