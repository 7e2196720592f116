// What the local module's ensurable kinds share: the line they stand for, their identity, and
// how they describe themselves.
#pragma once

#include <string>

#include "ostrel/corebottom/core.h"

namespace local {

class LocalEnsurable : public corebottom::Ensurable {
 public:
  LocalEnsurable(std::string kind, corebottom::Tools* tools, const driverbottom::Location* loc, corebottom::CoinId* id,
                 std::string name, std::string teardown)
      : kind_(std::move(kind)),
        tools_(tools),
        loc_(loc),
        id_(id),
        name_(std::move(name)),
        teardown_(std::move(teardown)) {}

  corebottom::CoinId* CoinId() override { return id_; }
  const driverbottom::Location* Loc() override { return loc_; }
  std::string ShortDescription() override { return kind_ + "[" + name_ + "]"; }
  void DumpTo(driverbottom::IndentWriter& w) override {
    w.Intro(kind_);
    w.AttrsWhere(this);
    w.TextAttr("name", name_);
    w.TextAttr("teardown", teardown_);
    w.EndAttrs();
  }

 protected:
  // For updates and teardowns, which cannot report back: the path was reported already.
  [[noreturn]] void NoUsablePath();

  const std::string kind_;
  corebottom::Tools* const tools_;
  const driverbottom::Location* const loc_;
  corebottom::CoinId* const id_;
  const std::string name_;
  const std::string teardown_;
};

}  // namespace local
