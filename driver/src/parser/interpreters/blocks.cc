// The interpreters for blocks that take no lines of their own: one drops every line silently,
// the other reports each line and drops what is nested under it.
#include "parser/interpreters/interpreters.h"

namespace interpreters {

using driverbottom::Interpreter;

namespace {

class ignoreInnerScope : public Interpreter {
 public:
  void Completed() override {}
  Interpreter* HaveTokens(driverbottom::Scope*, const driverbottom::Tokens&) override { return this; }
};

class disallowInnerScope : public Interpreter {
 public:
  explicit disallowInnerScope(driverbottom::CoreTools& tools) : tools_(tools) {}
  void Completed() override {}
  Interpreter* HaveTokens(driverbottom::Scope*, const driverbottom::Tokens&) override {
    tools_.Reporter->Report(0, "nested content is not allowed here");
    return NewIgnoreInnerScope();
  }

 private:
  driverbottom::CoreTools& tools_;
};

}  // namespace

Interpreter* NewIgnoreInnerScope() {
  // Stateless, so one instance serves every block.
  static Interpreter* const ignoring = driverbottom::New<ignoreInnerScope>();
  return ignoring;
}

Interpreter* NewDisallowInnerScope(driverbottom::CoreTools& tools) {
  // It only holds the tools, so the one made for the tools last asked for serves again (nearly
  // every line that takes no nested lines asks for one).
  static driverbottom::CoreTools* madeFor = nullptr;
  static Interpreter* made = nullptr;
  if (madeFor != &tools) {
    made = driverbottom::New<disallowInnerScope>(tools);
    madeFor = &tools;
  }
  return made;
}

}  // namespace interpreters
