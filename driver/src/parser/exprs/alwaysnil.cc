#include "parser/exprs/exprs.h"

namespace exprs {

namespace {

// The method every name obtains on an AlwaysNil: invoking it answers another AlwaysNil.
class alwaysNilMethod : public driverbottom::Method {
 public:
  explicit alwaysNilMethod(const Location* loc) : loc_(loc) {}
  driverbottom::Value Invoke(driverbottom::RuntimeStorage&, driverbottom::Expr*, const Exprs&) override {
    return driverbottom::Value(NewAlwaysNil(loc_));
  }

 private:
  const Location* loc_;
};

}  // namespace

void AlwaysNil::DumpTo(driverbottom::IndentWriter& writer) {
  writer.Intro("AlwaysNil");
  writer.AttrsWhere(this);
  writer.EndAttrs();
}

driverbottom::Method* AlwaysNil::ObtainMethod(const std::string&) { return driverbottom::New<alwaysNilMethod>(loc_); }

AlwaysNil* NewAlwaysNil(const Location* loc) { return driverbottom::New<AlwaysNil>(loc); }

}  // namespace exprs
