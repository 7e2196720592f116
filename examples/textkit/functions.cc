// The functions of the textkit module, one of each fixity:
//
//   upper "web"            prefix:  "WEB"
//   "ab" repeated 3        infix:   "ababab"
//   "x" quoted             postfix: "'x'"
//
// A function is registered under "function-defn" with its word (or operator) and builds one
// expression node from the operands the parser hands it; the node is evaluated whenever its
// value is asked for, in any mode.
#include "textkit.h"

#include <cctype>

#include "morvel/utils/convert.h"
#include "morvel/utils/format.h"

namespace textkit {

namespace {

using driverbottom::Expr;
using driverbottom::Exprs;
using driverbottom::Value;

// The text of an operand, or nullopt while it is absent (not known yet in this mode).
std::optional<std::string> TextOf(driverbottom::RuntimeStorage& storage, Expr* operand) {
  Value v = storage.Eval(operand);
  if (v.IsAbsent()) return std::nullopt;
  if (v.IsText()) return v.Text();
  if (auto* s = v.As<driverbottom::Stringer>()) return s->String();
  return utils::ValueText(v);
}

// What the three nodes share: their word, their operands, resolution and descriptions.
class TextNode : public virtual Expr {
 public:
  TextNode(std::string word, driverbottom::Token* me, Exprs operands)
      : word_(std::move(word)), me_(me), operands_(std::move(operands)) {}

  // Every operand is resolved (so that each reports its own errors); a node is a value that
  // may be bound, unless an operand failed.
  driverbottom::BindingRequirement Resolve(driverbottom::Resolver& resolver) override {
    bool failed = false;
    for (Expr* e : operands_) failed |= e->Resolve(resolver) == driverbottom::ERROR_OCCURRED;
    return failed ? driverbottom::ERROR_OCCURRED : driverbottom::MAY_BE_BOUND;
  }
  const driverbottom::Location* Loc() override { return me_->Loc(); }
  std::string String() const override {
    std::string out = word_ + "(";
    for (size_t i = 0; i < operands_.size(); i++) out += (i > 0 ? ", " : "") + operands_[i]->String();
    return out + ")";
  }
  std::string ShortDescription() override { return String(); }
  void DumpTo(driverbottom::IndentWriter& writer) override {
    writer.Intro("%s", {word_});
    writer.AttrsWhere(this);
    writer.TextAttr("expr", String());
    writer.EndAttrs();
  }

 protected:
  std::string word_;
  driverbottom::Token* me_;
  Exprs operands_;
};

class UpperExpr : public TextNode {
 public:
  using TextNode::TextNode;
  Value Eval(driverbottom::RuntimeStorage& storage) override {
    auto text = TextOf(storage, operands_[0]);
    if (!text) return {};
    for (char& c : *text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return *text;
  }
};

class RepeatedExpr : public TextNode {
 public:
  RepeatedExpr(driverbottom::Token* me, Exprs operands, errorsink::ErrorRepI* reporter)
      : TextNode("repeated", me, std::move(operands)), reporter_(reporter) {}
  Value Eval(driverbottom::RuntimeStorage& storage) override {
    auto text = TextOf(storage, operands_[0]);
    Value times = storage.Eval(operands_[1]);
    if (!text || times.IsAbsent()) return {};
    auto [count, isNumber] = utils::AsF64(times);
    if (!isNumber || count < 0 || count > 10000) {
      // A problem of the script, found while running: reported at the operator. In modes 1
      // and 2 the report keeps reality from being updated; in modes 3 and 4 the run goes on.
      reporter_->ReportAtf(Loc(), "repeated needs a count from 0 to 10000, not %v", {times});
      return {};
    }
    std::string out;
    for (int i = 0; i < static_cast<int>(count); i++) out += *text;
    return out;
  }

 private:
  errorsink::ErrorRepI* reporter_;
};

class QuotedExpr : public TextNode {
 public:
  using TextNode::TextNode;
  Value Eval(driverbottom::RuntimeStorage& storage) override {
    auto text = TextOf(storage, operands_[0]);
    if (!text) return {};
    return "'" + *text + "'";
  }
};

// Reports "WHAT" at the function's own token and answers null: the parser then fails the
// expression without a report of its own.
Expr* Refuse(errorsink::ErrorRepI* reporter, driverbottom::Token* me, const std::string& what) {
  reporter->ReportAtf(me->Loc(), "%s", {what});
  return nullptr;
}

class Upper : public driverbottom::Function {
 public:
  explicit Upper(driverbottom::CoreTools& tools) : tools_(tools) {}
  bool Associativity() override { return false; }
  driverbottom::Fixity Fixity() override { return "prefix"; }
  int Precedence() override { return 1; }  // as sum: "upper a + b" is upper (a + b)
  // before is always empty for a prefix function (the parser refuses operands before it);
  // after holds one expression per token that follows, up to the next lower-precedence function.
  Expr* ReduceExpr(driverbottom::Token* me, const Exprs& /*before*/, const Exprs& after) override {
    if (after.size() != 1) return Refuse(tools_.Reporter, me, "upper takes one operand: upper x");
    return driverbottom::New<UpperExpr>("upper", me, after);
  }

 private:
  driverbottom::CoreTools& tools_;
};

class Repeated : public driverbottom::Function {
 public:
  explicit Repeated(driverbottom::CoreTools& tools) : tools_(tools) {}
  bool Associativity() override { return true; }  // "a repeated 2 repeated 3" is (a repeated 2) repeated 3
  driverbottom::Fixity Fixity() override { return "infix"; }
  int Precedence() override { return 4; }  // looser than + (5): "a repeated 1 + 1" repeats twice
  Expr* ReduceExpr(driverbottom::Token* me, const Exprs& before, const Exprs& after) override {
    if (before.size() != 1 || after.size() != 1)
      return Refuse(tools_.Reporter, me, "repeated takes a text before it and a count after it");
    return driverbottom::New<RepeatedExpr>(me, Exprs{before[0], after[0]}, tools_.Reporter);
  }

 private:
  driverbottom::CoreTools& tools_;
};

class Quoted : public driverbottom::Function {
 public:
  explicit Quoted(driverbottom::CoreTools& tools) : tools_(tools) {}
  bool Associativity() override { return false; }
  driverbottom::Fixity Fixity() override { return "postfix"; }
  int Precedence() override { return 1; }  // as hours: "a + b quoted" quotes the sum
  Expr* ReduceExpr(driverbottom::Token* me, const Exprs& before, const Exprs& /*after*/) override {
    if (before.size() != 1) return Refuse(tools_.Reporter, me, "quoted takes one operand: x quoted");
    return driverbottom::New<QuotedExpr>("quoted", me, before);
  }

 private:
  driverbottom::CoreTools& tools_;
};

}  // namespace

void RegisterFunctions(driverbottom::CoreTools& core) {
  core.Register->Register("function-defn", "upper", driverbottom::New<Upper>(core));
  core.Register->Register("function-defn", "repeated", driverbottom::New<Repeated>(core));
  core.Register->Register("function-defn", "quoted", driverbottom::New<Quoted>(core));
}

}  // namespace textkit
