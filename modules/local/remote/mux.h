// A master connection's control socket, spoken to directly (OpenSSH's multiplexing protocol,
// version 4), for what needs no ssh process of its own.
#pragma once

#include <string>

namespace remote {

// Asks the master listening on controlPath to end, as `ssh -O exit` does, and waits (a few
// seconds at most) until it has closed its end, which it does as it exits. Answers whether the
// master said yes; false when the socket cannot be reached or the answer is not the expected
// one (then nothing is known, and the caller may ask by other means).
bool TerminateMaster(const std::string& controlPath);

}  // namespace remote
