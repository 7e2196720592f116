/*
 * Builds one text out of a list of parts and an optional separator. Mint only finds the two
 * expressions and hands them to a creator, which evaluates them when Create is called and presents
 * the joined text. If the separator is not a text or a part has no value, an error is reported and
 * nothing is presented.
 */
#include "kinds/text.h"

#include <vector>

#include "kinds/props.h"
#include "morvel/utils/format.h"

namespace local {

namespace {

using driverbottom::Location;
using driverbottom::Value;

class textCreator : public corebottom::MemoryCoinCreator {
 public:
  textCreator(corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id, std::string name,
              driverbottom::Expr* parts, driverbottom::Expr* sep)
      : tools_(tools), loc_(loc), id_(id), name_(std::move(name)), parts_(parts), sep_(sep) {}

  corebottom::CoinId* CoinId() override { return id_; }

  void Create(corebottom::ValuePresenter* presenter) override {
    std::string sep;
    if (sep_ != nullptr && !EvalText(tools_, sep_, "the sep of Text " + name_, sep)) return;
    std::string text;
    // A flag rather than text.empty(), since the first part may itself be empty: "" and "a" with
    // sep "-" give "-a".
    bool first = true;
    // Lists are flattened in order, without recursion.
    std::vector<Value> pending{parts_ != nullptr ? tools_->Storage()->Eval(parts_) : Value("")};
    while (!pending.empty()) {
      // pending is a stack with the next value at the back. The value is copied out because
      // pop_back destroys the element.
      Value v = pending.back();
      pending.pop_back();
      if (v.IsList()) {
        // Pushed in reverse so that the first item ends on top: [a, [b, c], d] pops a, then the
        // inner list, which is replaced by its own items, then b, c and d. An empty list adds
        // neither text nor separator.
        pending.insert(pending.end(), v.List().rbegin(), v.List().rend());
        continue;
      }
      if (v.IsAbsent()) {
        tools_->Storage()->Errorf(parts_->Loc(), "the parts of Text %s must all have a value", {name_});
        return;
      }
      if (!first) text += sep;
      first = false;
      text += utils::ValueText(v);
    }
    presenter->Present(text);
  }

  const Location* Loc() override { return loc_; }
  std::string ShortDescription() override { return "Text[" + name_ + "]"; }
  void DumpTo(driverbottom::IndentWriter& w) override {
    w.Intro("Text");
    w.AttrsWhere(this);
    w.TextAttr("name", name_);
    w.EndAttrs();
  }

 private:
  corebottom::Tools* tools_;
  const Location* loc_;
  corebottom::CoinId* id_;
  std::string name_;
  driverbottom::Expr* parts_;
  driverbottom::Expr* sep_;
};

class textKind : public corebottom::MemoryCoin {
 public:
  corebottom::MemoryCoinCreator* Mint(corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id,
                                      const std::string& name, const corebottom::Properties& properties) override {
    CheckKnownProperties(tools, "Text", properties, {"parts", "sep"});
    // Either expression may be null: Create then joins without a separator, or presents an empty
    // text when parts is missing.
    return driverbottom::New<textCreator>(tools, loc, id, name, FindProperty(properties, "parts"),
                                          FindProperty(properties, "sep"));
  }
  std::string ShortDescription() override { return "Text"; }
};

}  // namespace

corebottom::MemoryCoin* NewTextKind() { return driverbottom::New<textKind>(); }

}  // namespace local
