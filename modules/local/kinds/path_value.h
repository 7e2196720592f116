// What a File or a Link line presents: a path on its place, described as the line wants it
// (mode 2) or as each machine has it (mode 1, find). Its text form is the path.
#pragma once

#include <string>
#include <vector>

#include "place/line_changes.h"
#include "place/place.h"

namespace local {

class PathValue : public driverbottom::Describable, public driverbottom::Stringer, public ChangingValue {
 public:
  // kind names the value ("File", "Link"); perMachine says, by machine, what each has (empty:
  // nothing to say), shown under label on this machine and "on GROUP ADDRESS" on a group.
  PathValue(std::string kind, const driverbottom::Location* loc, Place* place, LineChanges* changes, std::string path,
            std::vector<std::string> perMachine, std::string label)
      : kind_(std::move(kind)),
        loc_(loc),
        place_(place),
        changes_(changes),
        path_(std::move(path)),
        perMachine_(std::move(perMachine)),
        label_(std::move(label)) {}

  Place* ChangePlace() override { return place_; }
  LineChanges* Changes() override { return changes_; }
  const driverbottom::Location* Loc() override { return loc_; }
  std::string ShortDescription() override {
    const std::string where = place_->Group() != nullptr ? place_->Group()->Name() + ":" : "";
    return place_->ValueName(kind_) + "[" + where + path_ + "]";
  }
  std::string String() const override { return path_; }
  void DumpTo(driverbottom::IndentWriter& w) override {
    w.Intro(place_->ValueName(kind_));
    w.AttrsWhere(this);
    place_->DescribeIn(w);
    w.TextAttr("path", path_);
    for (size_t i = 0; i < perMachine_.size(); i++) {
      const std::string name = place_->At(i).Name();
      if (!perMachine_[i].empty()) w.TextAttr(name.empty() ? label_ : "on " + name, perMachine_[i]);
    }
    w.EndAttrs();
  }

 private:
  const std::string kind_;
  const driverbottom::Location* loc_;
  Place* place_;
  LineChanges* changes_;  // the line's (null: a find)
  std::string path_;
  std::vector<std::string> perMachine_;
  std::string label_;
};

}  // namespace local
