// Shared pieces of the test modules: the record line writer and the describable values the
// kinds present, which show in the symbol export.
#pragma once

#include <string>

#include "harness/recorder.h"
#include "morvel/driverbottom/driverbottom.h"
#include "morvel/utils/format.h"
#include "ostrel/corebottom/core.h"

namespace testmodules {

// "Kind.Op name=N coin=C mode=M" plus any details; written to the harness recorder.
inline void Record(driverbottom::CoreTools& core, const std::string& kind, const std::string& op,
                   const std::string& name, driverbottom::Holder* coin, const std::string& details = "") {
  auto* recorder = harness::RecorderOf(core);
  if (recorder == nullptr) return;
  std::string line = kind + "." + op + " name=" + name;
  if (coin != nullptr) line += " coin=" + coin->VarName()->Id();
  line += " mode=" + std::to_string(core.Storage->CurrentMode());
  if (!details.empty()) line += " " + details;
  recorder->Record(line);
}

// The text of a value as records and dumps show it.
inline std::string Show(const driverbottom::Value& value) {
  if (value.IsAbsent()) return "<absent>";
  if (auto* d = value.As<driverbottom::Describable>()) return d->ShortDescription();
  return utils::ValueText(value);
}

// The properties as "a=<text> b=<text>" in line order, evaluated when evaluate is set (the
// expressions' text forms otherwise).
inline std::string Props(driverbottom::CoreTools& core, const corebottom::Properties& props, bool evaluate) {
  std::string out;
  for (const auto& p : props) {
    if (!out.empty()) out += " ";
    out += p.Name->Id() + "=" + (evaluate ? Show(core.Storage->Eval(p.Value)) : p.Value->String());
  }
  return out;
}

// A fresh value for each presentation, so that the storage's rule against binding one
// describable twice never trips.
class Recorded : public driverbottom::Describable {
 public:
  Recorded(const driverbottom::Location* loc, std::string kind, std::string name, std::string op, int mode,
           std::string props)
      : loc_(loc),
        kind_(std::move(kind)),
        name_(std::move(name)),
        op_(std::move(op)),
        mode_(mode),
        props_(std::move(props)) {}
  const driverbottom::Location* Loc() override { return loc_; }
  std::string ShortDescription() override {
    return "Recorded[" + kind_ + " " + name_ + " " + op_ + "@" + std::to_string(mode_) + "]";
  }
  void DumpTo(driverbottom::IndentWriter& w) override {
    w.Intro("Recorded");
    w.AttrsWhere(this);
    w.TextAttr("kind", kind_);
    w.TextAttr("name", name_);
    w.TextAttr("op", op_);
    w.TextAttr("mode", std::to_string(mode_));
    if (!props_.empty()) w.TextAttr("props", props_);
    w.EndAttrs();
  }

 private:
  const driverbottom::Location* loc_;
  std::string kind_, name_, op_;
  int mode_;
  std::string props_;
};

}  // namespace testmodules
