// The one quoting rule for command lines that a remote shell reads.
#pragma once

#include <string>
#include <vector>

namespace remote {

// word in single quotes, each ' written as '\'' : the shell reads it back as exactly word.
std::string ShellQuote(const std::string& word);

// The command line ssh hands to the remote shell for argv: every word quoted.
std::string RemoteCommandLine(const std::vector<std::string>& argv);

}  // namespace remote
