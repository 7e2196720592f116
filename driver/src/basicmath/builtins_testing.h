// Test fixture of the built-in functions: real tokens from the real lexer, the real expression
// parser over a real registry holding the driver's functions, a real storage, and a sink that
// records reports as "offset: message".
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "basicmath/basicmath.h"
#include "lists/lists.h"
#include "methods/methods.h"
#include "morvel/driverbottom/coretools.h"
#include "morvel/errorsink/errorsink.h"
#include "morvel/testhelpers/stopcatcher.h"
#include "morvel/utils/log.h"
#include "parser/exprs/exprs.h"
#include "parser/lexicator/lexer.h"
#include "registry/registry.h"
#include "runtime/fakes_test.h"
#include "runtime/runtime.h"

namespace builtinstest {

// Keeps reports in memory, in order of arrival, so that a test can compare them as plain strings.
class RecordingSink : public errorsink::ErrorSink {
 public:
  bool HasErrors() override { return !reports.empty(); }
  void Report(const errorsink::Location* location, const std::string& message) override {
    // A report without a location gets -1 as its offset, so "bad" is kept as "-1: bad".
    reports.push_back(utils::Sprintf("%d: %s", {location == nullptr ? -1 : location->Offset, message}));
  }
  void Reportf(const errorsink::Location* location, std::string_view format, const utils::Args& args) override {
    // The finished text goes on as an argument, not as a format, so a percent sign in it is not
    // interpreted again.
    Report(location, utils::Sprintf(format, args));
  }
  std::vector<std::string> reports;
};

// Resolves every name to the expression given for it.
class NamesAre : public driverbottom::Resolver {
 public:
  void ErrorAtf(const driverbottom::Location*, std::string_view format, const driverbottom::Args& args) override {
    ADD_FAILURE() << utils::Sprintf(format, args);
  }
  driverbottom::Value Resolve(driverbottom::Scope*, driverbottom::Identifier* name) override {
    // Recorded before the lookup, so names without an entry and repeated names show up too.
    asked.push_back(name->Id());
    auto found = names.find(name->Id());
    // An unknown name yields a default Value and reports nothing.
    return found == names.end() ? driverbottom::Value() : found->second;
  }
  std::map<std::string, driverbottom::Value> names;
  std::vector<std::string> asked;
};

class BuiltinsTest : public ::testing::Test {
 protected:
  // The order follows the dependencies: storage and tools need the registry, and the functions and
  // the parser are made from the tools. The extension point is declared before the functions are
  // registered under it.
  BuiltinsTest() {
    auto* registry = registry::NewRegistry();
    registry->ExtensionPoint("function-defn");
    storage = runtime::NewRuntimeStorage(registry, nullptr, &sink);
    tools = driverbottom::NewTools(errorsink::NewErrorReporter(&sink), registry, nullptr, storage);
    registry->Register("function-defn", "->", methods::MakeInvokeFunc(*tools));
    registry->Register("function-defn", "sum", lists::MakeSumFunc(*tools));
    basicmath::RegisterAll(*tools);
    parser = exprs::NewExprParser(*tools);
  }

  // The expression of one line of script text, or null when it did not parse.
  driverbottom::Expr* Parse(const std::string& text) {
    auto* line = errorsink::InFile("/s/t.mrvl")->AtLine(1, 1, text);
    driverbottom::Tokens tokens = lexicator::NewLineLexicator(*tools, "t.mrvl")->BlockedLine(line);
    // This only records a failure; parsing still goes ahead with the empty tokens.
    EXPECT_FALSE(tokens.empty()) << text;
    driverbottom::ParseResult parsed = parser->Parse(nullptr, tokens);
    return parsed.ok ? parsed.expr : nullptr;
  }

  // Parses, resolves and evaluates in one go, so a test fills in names beforehand. Text that does
  // not parse fails the test and yields a default Value; the answer of Resolve is ignored.
  driverbottom::Value Eval(const std::string& text) {
    driverbottom::Expr* e = Parse(text);
    EXPECT_NE(e, nullptr) << text;
    if (e == nullptr) return {};
    e->Resolve(names);
    return e->Eval(*storage);
  }

  // The storage and the reporter both hold this sink's address, so their reports land in one list.
  // Each test gets a new fixture, hence an empty list.
  RecordingSink sink;
  NamesAre names;
  driverbottom::RuntimeStorage* storage;
  driverbottom::CoreTools* tools;
  driverbottom::ExprParser* parser;
};

using runtimetest::StopOf;

// An expression with a fixed value that counts its evaluations.
class Const : public virtual driverbottom::Expr {
 public:
  explicit Const(driverbottom::Value v, std::string name = "c") : v_(std::move(v)), name_(std::move(name)) {}
  const driverbottom::Location* Loc() override { return nullptr; }
  void DumpTo(driverbottom::IndentWriter& w) override { w.IndPrintf("Const %s\n", {name_}); }
  std::string ShortDescription() override { return name_; }
  std::string String() const override { return name_; }
  driverbottom::BindingRequirement Resolve(driverbottom::Resolver&) override {
    resolved++;
    // ResolveNested drops this answer and returns MAY_BE_BOUND, so a test can tell the walk's own
    // result from an operand's.
    return driverbottom::ERROR_OCCURRED;
  }
  driverbottom::Value Eval(driverbottom::RuntimeStorage&) override {
    evaluated++;
    return v_;
  }
  // Counts calls, not places: one Const used as an operand in several nodes adds up over all of
  // them, as when the deep nesting tests expect depth + 1 resolutions.
  int evaluated = 0;
  int resolved = 0;

 private:
  driverbottom::Value v_;
  std::string name_;
};

}  // namespace builtinstest
