// Test fixtures of this package: a small tokenizer that makes real tokens from a line, a sink
// that records reports, test functions of each fixity in a real registry, and small stand-ins
// for the scope, resolver and runtime storage contracts.
#pragma once

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "morvel/driverbottom/coretools.h"
#include "morvel/errorsink/errorsink.h"
#include "morvel/utils/format.h"
#include "morvel/utils/log.h"
#include "parser/exprs/exprs.h"
#include "parser/lexicator/tokens.h"
#include "registry/registry.h"

namespace exprstest {

using driverbottom::Expr;
using driverbottom::Exprs;
using driverbottom::Token;
using driverbottom::Tokens;

// Cuts a line into tokens at their character positions: brackets and , : ; alone; words of
// letters, digits, '_' and '.' (numbers when they start with a digit); 'quoted strings';
// @adverbs; any other run of non-blank characters is an operator.
inline Tokens Lex(errorsink::LineLoc* line, const std::string& text) {
  Tokens out;
  size_t i = 0;
  auto word = [&](size_t j) {
    return std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_' || text[j] == '.';
  };
  auto punc = [](char c) { return std::string("()[]{},:;").find(c) != std::string::npos; };
  while (i < text.size()) {
    char c = text[i];
    int at = static_cast<int>(i);
    if (c == ' ') {
      i++;
    } else if (punc(c)) {
      out.push_back(lexicator::NewPuncToken(line, at, static_cast<char32_t>(c)));
      i++;
    } else if (c == '\'') {
      size_t end = text.find('\'', i + 1);
      out.push_back(dynamic_cast<Token*>(lexicator::NewStringToken(line, at, text.substr(i + 1, end - i - 1))));
      i = end + 1;
    } else if (c == '@' || word(i)) {
      size_t j = i + 1;
      while (j < text.size() && word(j)) j++;
      std::string w = text.substr(i, j - i);
      if (c == '@') {
        out.push_back(lexicator::NewAdverbToken(line, at, w.substr(1)));
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        out.push_back(dynamic_cast<Token*>(lexicator::NewNumberToken(line, at, std::stod(w))));
      } else {
        out.push_back(lexicator::NewIdentifierToken(line, at, w));
      }
      i = j;
    } else {
      size_t j = i;
      while (j < text.size() && text[j] != ' ' && !punc(text[j]) && !word(j) && text[j] != '\'') j++;
      out.push_back(lexicator::NewOperatorToken(line, at, text.substr(i, j - i)));
      i = j;
    }
  }
  return out;
}

// Records every report as "offset: message".
class RecordingSink : public errorsink::ErrorSink {
 public:
  bool HasErrors() override { return !reports.empty(); }
  void Report(const errorsink::Location* location, const std::string& message) override {
    reports.push_back(utils::Sprintf("%d: %s", {location == nullptr ? -1 : location->Offset, message}));
  }
  void Reportf(const errorsink::Location* location, std::string_view format, const utils::Args& args) override {
    Report(location, utils::Sprintf(format, args));
  }
  std::vector<std::string> reports;
};

// The node a test function builds: its token and operands, shown as "(before op after)".
class AppNode : public Expr {
 public:
  AppNode(Token* me, std::string op, Exprs before, Exprs after)
      : me(me), op(std::move(op)), before(std::move(before)), after(std::move(after)) {}
  const driverbottom::Location* Loc() override { return me->Loc(); }
  driverbottom::BindingRequirement Resolve(driverbottom::Resolver&) override { return driverbottom::MAY_BE_BOUND; }
  driverbottom::Value Eval(driverbottom::RuntimeStorage&) override { return {}; }
  std::string ShortDescription() override { return op; }
  std::string String() const override { return op; }
  void DumpTo(driverbottom::IndentWriter&) override {}

  Token* me;
  std::string op;
  Exprs before, after;
};

// A function of any fixity; it refuses to build a node when told to (reporting at its token).
class TestFunc : public driverbottom::Function {
 public:
  TestFunc(std::string op, std::string fixity, int prec, bool assoc, errorsink::ErrorRepI* reporter = nullptr)
      : op_(std::move(op)), fixity_(std::move(fixity)), prec_(prec), assoc_(assoc), reporter_(reporter) {}
  bool Associativity() override { return assoc_; }
  driverbottom::Fixity Fixity() override { return fixity_; }
  int Precedence() override { return prec_; }
  Expr* ReduceExpr(Token* me, const Exprs& before, const Exprs& after) override {
    if (reporter_ != nullptr) {
      reporter_->ReportAtf(me->Loc(), "%s refuses", {op_});
      return nullptr;
    }
    return driverbottom::New<AppNode>(me, op_, before, after);
  }

 private:
  std::string op_, fixity_;
  int prec_;
  bool assoc_;
  errorsink::ErrorRepI* reporter_;
};

// A tree in a compact form: names, numbers, 'strings', (before op after), [a, b], {}.
inline std::string Show(Expr* e) {
  if (e == nullptr) return "<null>";
  if (auto* app = dynamic_cast<AppNode*>(e)) {
    std::string out = "(";
    for (Expr* b : app->before) out += Show(b) + " ";
    out += app->op;
    for (Expr* a : app->after) out += " " + Show(a);
    return out + ")";
  }
  if (auto* var = dynamic_cast<driverbottom::Var*>(e)) return var->Named()->Id();
  if (auto* num = dynamic_cast<driverbottom::Number*>(e)) return utils::FormatNumber(num->F64());
  if (auto* str = dynamic_cast<driverbottom::StringI*>(e)) return "'" + str->Text() + "'";
  if (auto* list = dynamic_cast<driverbottom::List*>(e)) {
    std::string out = "[";
    for (Expr* m : list->Members()) out += (out.size() > 1 ? ", " : "") + Show(m);
    return out + "]";
  }
  if (auto* map = dynamic_cast<driverbottom::Map*>(e)) return utils::Sprintf("{%d}", {map->Size()});
  return "?" + e->TypeName();
}

class FakeScope : public driverbottom::Scope {
 public:
  driverbottom::Describable* FindDefinition(const driverbottom::SymbolName&) override { return nullptr; }
  driverbottom::Error IntroduceSymbol(const driverbottom::SymbolName&, driverbottom::Describable*) override {
    return {};
  }
  void MakeName(const driverbottom::SymbolName&) override {}
  driverbottom::SymbolName Name() override { return "fake"; }
  void Traverse(driverbottom::RepositoryTraverser&) override {}
};

// Tools with a recording sink behind a real reporter, and a real registry holding the test
// functions: "+" infix 5 and "*" infix 6 (left-associative), "^" infix 7 and not associative,
// "sum" prefix 1, "neg" prefix 8, "hours" postfix 1, "!" postfix 9, "bad" of an unknown
// fixity, and "no" (infix 5), which reports and builds nothing.
struct Fixture {
  Fixture() {
    line = errorsink::InFile("/scripts/t.mrvl")->AtLine(1, 1, "");
    reporter = errorsink::NewErrorReporter(&sink);
    reporter->At(line);
    registry = registry::NewRegistry();
    registry->ExtensionPoint("function-defn");
    add("+", "infix", 5, true);
    add("*", "infix", 6, true);
    add("^", "infix", 7, false);
    add("sum", "prefix", 1, false);
    add("neg", "prefix", 8, false);
    add("hours", "postfix", 1, true);
    add("!", "postfix", 9, true);
    add("bad", "circumfix", 3, true);
    registry->Register("function-defn", "no", driverbottom::New<TestFunc>("no", "infix", 5, true, reporter));
    tools.Reporter = reporter;
    tools.Register = registry;
    tools.Recall = registry;
    parser = exprs::NewExprParser(tools);
  }
  void add(const std::string& op, const std::string& fixity, int prec, bool assoc) {
    registry->Register("function-defn", op, driverbottom::New<TestFunc>(op, fixity, prec, assoc));
  }
  Tokens Lex(const std::string& text) {
    line->Text = text;
    return exprstest::Lex(line, text);
  }

  RecordingSink sink;
  errorsink::LineLoc* line;
  errorsink::ErrorReporter* reporter;
  registry::Registry* registry;
  driverbottom::CoreTools tools;
  driverbottom::ExprParser* parser;
  FakeScope scope;
};

// A variable slot.
class FakeHolder : public driverbottom::Holder {
 public:
  explicit FakeHolder(driverbottom::Identifier* name) : name_(name) {}
  driverbottom::Identifier* VarName() override { return name_; }
  const driverbottom::Location* Loc() override { return name_->Loc(); }
  std::string ShortDescription() override { return "Holder"; }
  void DumpTo(driverbottom::IndentWriter& w) override {
    w.Intro("Holder");
    w.AttrsWhere(this);
    w.EndAttrs();
  }

 private:
  driverbottom::Identifier* name_;
};

// Answers the definitions it was given by name and records its reports.
class FakeResolver : public driverbottom::Resolver {
 public:
  void ErrorAtf(const driverbottom::Location* location, std::string_view format, const utils::Args& args) override {
    reports.push_back(utils::Sprintf("%s: ", {location->String()}) + utils::Sprintf(format, args));
  }
  driverbottom::Value Resolve(driverbottom::Scope* scope, driverbottom::Identifier* name) override {
    scopes.push_back(scope);
    auto found = known.find(name->Id());
    if (found != known.end()) return found->second;
    reports.push_back("could not resolve " + name->Id());
    return {};
  }
  std::map<std::string, driverbottom::Value> known;
  std::vector<std::string> reports;
  std::vector<driverbottom::Scope*> scopes;
};

// A storage that holds values by holder and evaluates by asking the expression; anything else
// is not used by the nodes and stops.
class FakeStorage : public driverbottom::RuntimeStorage {
 public:
  void Adopt(driverbottom::Holder*, const driverbottom::Value&) override { unused(); }
  void Bind(driverbottom::Holder* holder, const driverbottom::Value& value) override { values[holder] = value; }
  int CurrentMode() override { return 0; }
  void DumpTo(utils::Writer&) override { unused(); }
  void EnableSymbol(driverbottom::Holder*) override { unused(); }
  void Errorf(const driverbottom::Location*, std::string_view, const utils::Args&) override { unused(); }
  driverbottom::Value Eval(Expr* expr) override {
    evals++;
    return expr->Eval(*this);
  }
  driverbottom::AsNumber* EvalAsNumber(Expr*) override { unused(); }
  std::pair<driverbottom::Stringer*, bool> EvalAsStringer(Expr*) override { unused(); }
  void ExportSymbolsTo(driverbottom::IndentWriter&) override { unused(); }
  driverbottom::Value Get(driverbottom::Holder* holder) override {
    auto found = values.find(holder);
    return found == values.end() ? driverbottom::Value() : found->second;
  }
  driverbottom::Value GetCoin(driverbottom::Holder*, int) override { unused(); }
  driverbottom::Value GetCoinFrom(driverbottom::Holder*, const std::vector<int>&) override { unused(); }
  bool HasCoin(driverbottom::Holder*, int) override { unused(); }
  void IgnoreDuplicate(const driverbottom::Value&) override { unused(); }
  bool IsMode(int) override { unused(); }
  driverbottom::ResolvableHolder* NewObjId(const driverbottom::Location*) override { unused(); }
  driverbottom::ResolvableHolder* PendingObjId(const driverbottom::Location*) override { unused(); }
  void SetMode(int) override { unused(); }
  void SetStepName(const std::string&) override { unused(); }

  std::map<driverbottom::Holder*, driverbottom::Value> values;
  int evals = 0;

 private:
  [[noreturn]] static void unused() { utils::Stop("fake storage: not used by expression nodes"); }
};

}  // namespace exprstest
