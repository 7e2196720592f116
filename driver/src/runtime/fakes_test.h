// Small stand-ins for the tests of the storage: named variables, describable objects, number
// expressions, and helpers that observe stops and log lines.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "morvel/driverbottom/contracts.h"
#include "morvel/testhelpers/stopcatcher.h"
#include "morvel/utils/log.h"

namespace runtimetest {

class Name : public driverbottom::Identifier {
 public:
  explicit Name(std::string id) : id_(std::move(id)) {}
  const driverbottom::Location* Loc() override { return nullptr; }
  std::string String() const override { return "<no loc> " + id_; }
  void DumpTo(driverbottom::IndentWriter&) override {}
  std::string ShortDescription() override { return id_; }
  std::string Id() override { return id_; }

 private:
  std::string id_;
};

// A variable as an assignment would make it; a null name makes a holder without a name.
class Var : public driverbottom::Holder, public driverbottom::Stringer {
 public:
  explicit Var(const std::string& name) : name_(driverbottom::New<Name>(name)) {}
  Var() : name_(nullptr) {}
  driverbottom::Identifier* VarName() override { return name_; }
  const driverbottom::Location* Loc() override { return nullptr; }
  void DumpTo(driverbottom::IndentWriter&) override {}
  std::string ShortDescription() override { return "Var"; }
  std::string String() const override { return name_ == nullptr ? "?" : name_->Id(); }

 private:
  Name* name_;
};

// A model object of a module: describable, and dumped as one line.
class Thing : public driverbottom::Describable {
 public:
  explicit Thing(std::string what) : what_(std::move(what)) {}
  const driverbottom::Location* Loc() override { return nullptr; }
  void DumpTo(driverbottom::IndentWriter& w) override { w.IndPrintf("Thing %s\n", {what_}); }
  std::string ShortDescription() override { return what_; }

 private:
  std::string what_;
};

// An expression with a fixed value.
class Const : public virtual driverbottom::Expr {
 public:
  explicit Const(driverbottom::Value v) : v_(std::move(v)) {}
  const driverbottom::Location* Loc() override { return nullptr; }
  void DumpTo(driverbottom::IndentWriter&) override {}
  std::string ShortDescription() override { return "const"; }
  std::string String() const override { return "const"; }
  driverbottom::BindingRequirement Resolve(driverbottom::Resolver&) override { return driverbottom::MAY_BE_BOUND; }
  driverbottom::Value Eval(driverbottom::RuntimeStorage&) override { return v_; }

 private:
  driverbottom::Value v_;
};

// The stop that f causes; a test failure (and an empty stop) when f returns normally.
inline utils::Stopped StopOf(const std::function<void()>& f) {
  testhelpers::StopCatcher catcher;
  try {
    f();
  } catch (const utils::Stopped& stopped) {
    return stopped;
  }
  ADD_FAILURE() << "expected a stop";
  return {0, ""};
}

// Collects log lines while alive.
class LogLines {
 public:
  LogLines() : previous_(utils::SetLogOutput([this](std::string_view line) { lines.emplace_back(line); })) {}
  ~LogLines() { utils::SetLogOutput(std::move(previous_)); }
  std::vector<std::string> lines;

 private:
  utils::LogOutput previous_;
};

}  // namespace runtimetest
