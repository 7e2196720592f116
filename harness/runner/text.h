// Text helpers of the golden runner: the line diff of mismatch reports and the normalisation
// of log timestamps.
#pragma once

#include <string>

namespace golden {

// The differences between two texts as a unified diff with three lines of context; empty when
// they are equal. A missing final newline is shown as "\ No newline at end of file".
std::string UnifiedDiff(const std::string& fromName, const std::string& toName, const std::string& from,
                        const std::string& to);

// Every "2025/09/26 08:50:35 " at the start of a line becomes "<TIME> ".
std::string NormaliseTimes(const std::string& text);

}  // namespace golden
