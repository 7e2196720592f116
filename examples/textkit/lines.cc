// The property interpreter Lines: a property whose value is written on the lines nested under
// it, one expression per line, each line ending in a newline.
//
//   coin Text "motd" => motd
//     parts <= Lines
//       "Welcome to"
//       upper host
//
// gives parts the text "Welcome to\nWEB\n" (host being "web"). The creator is registered under
// "prop-interpreter"; the properties interpreter calls it for "parts <= Lines" with the tokens
// after "Lines", and the interpreter it answers receives the nested lines. When their block
// ends, Completed gives the property its value.
#include "textkit.h"

#include "morvel/drivertop/drivertop.h"

namespace textkit {

namespace {

using driverbottom::Expr;
using driverbottom::Exprs;
using driverbottom::Value;

// The value of a Lines property: the lines' texts, each followed by a newline; absent while a
// line is absent.
class LinesExpr : public virtual Expr {
 public:
  LinesExpr(driverbottom::Identifier* prop, Exprs lines) : prop_(prop), lines_(std::move(lines)) {}

  driverbottom::BindingRequirement Resolve(driverbottom::Resolver& resolver) override {
    bool failed = false;
    for (Expr* e : lines_) failed |= e->Resolve(resolver) == driverbottom::ERROR_OCCURRED;
    return failed ? driverbottom::ERROR_OCCURRED : driverbottom::MAY_BE_BOUND;
  }
  Value Eval(driverbottom::RuntimeStorage& storage) override {
    std::string out;
    for (Expr* e : lines_) {
      auto [text, ok] = storage.EvalAsStringer(e);
      if (!ok || text == nullptr) return {};
      out += text->String() + "\n";
    }
    return out;
  }
  const driverbottom::Location* Loc() override { return prop_->Loc(); }
  std::string String() const override { return "Lines[" + std::to_string(lines_.size()) + "]"; }
  std::string ShortDescription() override { return String(); }
  void DumpTo(driverbottom::IndentWriter& writer) override {
    writer.Intro("LinesExpr");
    writer.AttrsWhere(this);
    writer.ListAttr("lines");
    for (Expr* e : lines_) writer.IndPrintf("%s\n", {e->ShortDescription()});
    writer.EndList();
    writer.EndAttrs();
  }

 private:
  driverbottom::Identifier* prop_;
  Exprs lines_;
};

// Collects the nested lines; gives the property its value when the block ends.
class LinesInterpreter : public driverbottom::Interpreter {
 public:
  LinesInterpreter(driverbottom::CoreTools& tools, driverbottom::PropertyParent* parent,
                   driverbottom::Identifier* prop)
      : tools_(tools), parent_(parent), prop_(prop) {}

  // One line: one expression. A line that does not parse has been reported by the parser and
  // is left out; lines nested deeper are refused.
  driverbottom::Interpreter* HaveTokens(driverbottom::Scope* scope, const driverbottom::Tokens& tokens) override {
    driverbottom::ParseResult parsed = tools_.Parser->Parse(scope, tokens);
    if (parsed.ok) lines_.push_back(parsed.expr);
    return drivertop::NewDisallowInnerScope(tools_);
  }
  void Completed() override { parent_->AddProperty(prop_, driverbottom::New<LinesExpr>(prop_, lines_)); }

 private:
  driverbottom::CoreTools& tools_;
  driverbottom::PropertyParent* parent_;
  driverbottom::Identifier* prop_;
  Exprs lines_;
};

// The creator: "prop <= Lines" takes nothing more on its line.
driverbottom::Interpreter* CreateLines(driverbottom::CoreTools& tools, driverbottom::Scope*,
                                       driverbottom::PropertyParent* parent, driverbottom::Identifier* prop,
                                       const driverbottom::Tokens& tokens) {
  if (!tokens.empty()) {
    tools.Reporter->ReportAtf(tokens[0]->Loc(), "Lines takes its text from the lines nested under it");
    return drivertop::NewIgnoreInnerScope();
  }
  return driverbottom::New<LinesInterpreter>(tools, parent, prop);
}

}  // namespace

void RegisterLines(driverbottom::CoreTools& core) {
  core.Register->Register("prop-interpreter", "Lines", driverbottom::NewCreateInterpreter(CreateLines));
}

}  // namespace textkit
