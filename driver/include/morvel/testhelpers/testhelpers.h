// Hook contracts a test harness may provide to the registry by name
// ("testhelpers.TestStorer", "testhelpers.TestStepLogger").
#pragma once

#include "morvel/driverbottom/contracts.h"

namespace testhelpers {

class TestStorer : public virtual driverbottom::Object {
 public:
  // The writer the symbol export of that mode is written to.
  virtual driverbottom::IndentWriter* GetWriter(int mode) = 0;
};

class TestStepLogger : public virtual driverbottom::Object {
 public:
  virtual void Log(std::string_view format, const utils::Args& args = {}) = 0;
};

}  // namespace testhelpers
