#include "text/sensitive.h"

#include <vector>

#include "morvel/utils/format.h"
#include "morvel/utils/secrets.h"

namespace text {

using driverbottom::Value;

namespace {

// The text form of a value marked secret: each text it answers is made a secret first, so the
// text is covered whenever, and however often, it is asked for (an env value is read anew).
class secretText : public virtual driverbottom::Describable, public virtual driverbottom::Stringer {
 public:
  secretText(const driverbottom::Location* loc, driverbottom::Stringer* of) : loc_(loc), of_(of) {}

  std::string String() const override {
    std::string text = of_->String();
    utils::AddSecret(text);
    return text;
  }
  const driverbottom::Location* Loc() override { return loc_; }
  std::string ShortDescription() override { return "Secret"; }
  void DumpTo(driverbottom::IndentWriter& writer) override {
    writer.Intro("Secret");
    writer.AttrsWhere(this);
    writer.EndAttrs();
  }

 private:
  const driverbottom::Location* loc_;
  driverbottom::Stringer* of_;
};

}  // namespace

driverbottom::Function* MakeSensitiveFunc(corebottom::Tools* tools) { return driverbottom::New<SensitiveFunc>(tools); }

driverbottom::Expr* SensitiveFunc::ReduceExpr(driverbottom::Token* me, const driverbottom::Exprs& before,
                                           const driverbottom::Exprs& after) {
  if (!before.empty() || after.size() != 1) {
    const driverbottom::Location* at = me->Loc();
    tools_->Reporter()->Report(at == nullptr ? 0 : at->Offset, "sensitive expr");
    return nullptr;
  }
  return driverbottom::New<SensitiveExpr>(tools_, me, after[0]);
}

driverbottom::BindingRequirement SensitiveExpr::Resolve(driverbottom::Resolver& resolver) {
  if (operand_->Resolve(resolver) == driverbottom::ERROR_OCCURRED) return driverbottom::ERROR_OCCURRED;
  return driverbottom::MAY_BE_BOUND;
}

Value SensitiveExpr::Eval(driverbottom::RuntimeStorage& storage) {
  // The value with every text in it made secret; absent when it cannot be (reported).
  auto mark = [&](auto& self, const Value& v) -> Value {
    switch (v.kind()) {
      case Value::Kind::Absent:
        return {};
      case Value::Kind::Text:
        utils::AddSecret(v.Text());
        return v;
      case Value::Kind::Number:
      case Value::Kind::Integer:
        utils::AddSecret(utils::ValueText(v));
        return v;
      case Value::Kind::List: {
        driverbottom::ValueList members;
        for (const Value& member : v.List()) {
          Value marked = self(self, member);
          if (marked.IsAbsent()) return {};
          members.push_back(std::move(marked));
        }
        return members;
      }
      case Value::Kind::Map:
      case Value::Kind::Object:
        if (auto* s = v.As<driverbottom::Stringer>()) {
          auto* marked = driverbottom::New<secretText>(Loc(), s);
          // Secret from now on, before anything can print what it stands for.
          (void)marked->String();
          return marked;
        }
        break;
    }
    tools_->Reporter()->ReportAtf(Loc(), "sensitive: a %T has no text form", {v});
    return {};
  };
  return mark(mark, storage.Eval(operand_));
}

std::string SensitiveExpr::String() const { return "sensitive(" + operand_->String() + ")"; }

void SensitiveExpr::DumpTo(driverbottom::IndentWriter& writer) {
  writer.Intro("SensitiveExpr");
  writer.AttrsWhere(this);
  writer.TextAttr("operand", operand_->ShortDescription());
  writer.EndAttrs();
}

}  // namespace text
