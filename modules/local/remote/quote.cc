/*
 * Quotes words one by one and joins them with spaces, so a shell splits the line back into the
 * same arguments.
 */
#include "quote.h"

namespace remote {

std::string ShellQuote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so they close around \' and reopen: it's
      // becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string RemoteCommandLine(const std::vector<std::string>& argv) {
  std::string line;
  // An empty word still adds '', so it keeps its place.
  for (const std::string& word : argv) line += (line.empty() ? "" : " ") + ShellQuote(word);
  return line;
}

}  // namespace remote
