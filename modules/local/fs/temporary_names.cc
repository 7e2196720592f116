#include "fs/temporary_names.h"

#include <random>

namespace local {

namespace {

constexpr char kTempPrefix[] = ".morvel-";
constexpr char kTempSuffix[] = ".tmp";
constexpr size_t kTempRandom = 12;
constexpr size_t kTempLength = sizeof kTempPrefix - 1 + kTempRandom + sizeof kTempSuffix - 1;
constexpr char kTempAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";

bool AllOf(const std::string& text, size_t from, size_t count, bool (*pred)(char)) {
  for (size_t i = from; i < from + count; i++)
    if (!pred(text[i])) return false;
  return true;
}

bool LowerOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool Alphanumeric(char c) { return LowerOrDigit(c) || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::string NewTemporaryName() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name = kTempPrefix;
  for (size_t i = 0; i < kTempRandom; i++) name += kTempAlphabet[random() % (sizeof kTempAlphabet - 1)];
  return name + kTempSuffix;
}

const char kTemporaryNameSkipped[] = "a name this module keeps for its temporary files";

bool IsCurrentTemporaryName(const std::string& name) {
  const size_t prefix = sizeof kTempPrefix - 1;
  return name.size() == kTempLength && name.compare(0, prefix, kTempPrefix) == 0 &&
         name.compare(prefix + kTempRandom, std::string::npos, kTempSuffix) == 0 &&
         AllOf(name, prefix, kTempRandom, LowerOrDigit);
}

bool IsTemporaryName(const std::string& name) {
  if (IsCurrentTemporaryName(name)) return true;
  // Earlier versions: "." NAME ".morvel-" and six letters or digits.
  const size_t legacy = 8 + 6;
  return name.size() > legacy + 1 && name[0] == '.' && name.compare(name.size() - legacy, 8, ".morvel-") == 0 &&
         AllOf(name, name.size() - 6, 6, Alphanumeric);
}

}  // namespace local
