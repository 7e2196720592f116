/*
 * Parses whole decimal numbers and checks the module's environment settings by running their
 * readers in turn, so that the first error is the one returned.
 */
#include "settings.h"

#include "pour/compare_pool.h"
#include "pour/lock.h"
#include "pour/pending.h"

namespace local {

bool ParseWholeNumber(const std::string& text, long max, long& out) {
  // Nine digits at most, 999999999, so value cannot overflow even where a long has 32 bits.
  if (text.empty() || text.size() > 9) return false;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > max) return false;
  out = value;
  return true;
}

driverbottom::Error CheckSettings() {
  int threads = 0, seconds = 0;
  Durability how = Durability::Syncfs;
  if (driverbottom::Error err = ReadCompareThreads(threads)) return err;
  if (driverbottom::Error err = ReadDurability(how)) return err;
  if (driverbottom::Error err = ReadLockTimeout(seconds)) return err;
  return driverbottom::Error();
}

}  // namespace local
