// The Host kind: a named group of machines that other lines act on with "host <- GROUP".
#pragma once

#include "ostrel/corebottom/core.h"
#include "remote/fleet.h"

namespace local {

corebottom::Blank* NewHostKind();

// What a Host line presents: the group (its text form is the group's name).
class HostGroup : public driverbottom::Describable, public driverbottom::Stringer {
 public:
  HostGroup(const driverbottom::Location* loc, remote::Group* group) : loc_(loc), group_(group) {}
  remote::Group* Group() const { return group_; }
  const driverbottom::Location* Loc() override { return loc_; }
  std::string ShortDescription() override { return "Host[" + group_->Name() + "]"; }
  std::string String() const override { return group_->Name(); }
  void DumpTo(driverbottom::IndentWriter& w) override;

 private:
  const driverbottom::Location* loc_;
  remote::Group* group_;
};

}  // namespace local
