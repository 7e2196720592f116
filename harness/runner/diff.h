// A line diff for readable mismatch reports.
#pragma once

#include <string>

namespace golden {

// The differences between two texts as a unified diff with three lines of context; empty when
// they are equal. A missing final newline is shown as "\ No newline at end of file".
std::string UnifiedDiff(const std::string& fromName, const std::string& toName, const std::string& from,
                        const std::string& to);

}  // namespace golden
