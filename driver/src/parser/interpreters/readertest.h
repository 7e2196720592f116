// Shared test support for the script reader's tests: real tools (registry, repository, reporter
// writing the console format to a file, lexer, expression parser) and recording verbs,
// attachers, property parents and interpreters.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "morvel/driverbottom/coretools.h"
#include "morvel/errorsink/errorsink.h"
#include "morvel/utils/format.h"
#include "parser/exprs/exprs.h"
#include "parser/interpreters/interpreters.h"
#include "parser/lexicator/lexer.h"
#include "parser/lexicator/tokens.h"
#include "registry/registry.h"
#include "repo/repo.h"

namespace readertest {

using driverbottom::Expr;
using driverbottom::Interpreter;
using driverbottom::Tokens;

// A structural text of an expression, independent of the nodes' own text forms: lists as
// [a, b], maps as {k: v}, strings quoted, names bare.
inline std::string Describe(Expr* e) {
  if (e == nullptr) return "<null>";
  if (auto* list = dynamic_cast<driverbottom::List*>(e)) {
    std::string out = "[";
    for (Expr* m : list->Members()) out += (out.size() > 1 ? ", " : "") + Describe(m);
    return out + "]";
  }
  if (auto* map = dynamic_cast<driverbottom::Map*>(e)) {
    std::string out = "{";
    for (driverbottom::MapEntry* p : map->Members())
      out += (out.size() > 1 ? ", " : "") + p->Key()->Id() + ": " + Describe(p->Value());
    return out + "}";
  }
  if (auto* text = dynamic_cast<driverbottom::StringI*>(e)) return "'" + text->Text() + "'";
  if (auto* num = dynamic_cast<driverbottom::Number*>(e)) return utils::FormatNumber(num->F64());
  if (auto* var = dynamic_cast<driverbottom::Var*>(e)) return var->Named()->Id();
  return e->String();
}

// The tokens as the lexer wrote them, without locations.
inline std::string Words(const Tokens& tokens) {
  std::string out;
  for (driverbottom::Token* t : tokens) {
    std::string word;
    if (auto* id = dynamic_cast<driverbottom::Identifier*>(t))
      word = id->Id();
    else if (auto* op = dynamic_cast<driverbottom::Operator*>(t))
      word = op->Op();
    else if (auto* s = dynamic_cast<driverbottom::StringI*>(t))
      word = "'" + s->Text() + "'";
    else if (auto* n = dynamic_cast<driverbottom::Number*>(t))
      word = utils::FormatNumber(n->F64());
    else if (auto* a = dynamic_cast<driverbottom::Adverb*>(t))
      word = "@" + a->Name();
    else if (auto* p = dynamic_cast<driverbottom::Punc*>(t))
      word = std::string(1, p->Which());
    else
      word = "?";
    out += (out.empty() ? "" : " ") + word;
  }
  return out;
}

using Journal = std::vector<std::string>;

// A directory of this test process's own (tests run in parallel processes), ending in "/".
inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    std::string pattern = ::testing::TempDir() + "reader-XXXXXX";
    char* made = mkdtemp(pattern.data());
    if (made == nullptr) throw std::runtime_error("cannot make a scratch directory");
    return std::string(made) + "/";
  }();
  return dir;
}

// Real tools over a fresh registry and repository; reports go to a file in the console format.
class Tools {
 public:
  Tools() {
    static int count = 0;
    reportPath_ = ScratchDir() + "reports-" + std::to_string(++count) + ".txt";
    std::remove(reportPath_.c_str());
    reporter_ = errorsink::NewErrorReporter(errorsink::NewFileSink(reportPath_));
    registry_ = registry::NewRegistry();
    tools_ = driverbottom::NewTools(reporter_, registry_, repo::NewRepository(), nullptr);
    registry_->BindTools(tools_);
    for (const char* point :
         {"main-args", "top-level", "attacher", "prop-interpreter", "function-defn", "target", "inner"})
      registry_->ExtensionPoint(point);
    tools_->Parser = exprs::NewExprParser(*tools_);
  }

  driverbottom::CoreTools& tools() { return *tools_; }
  registry::Registry* registry() { return registry_; }
  errorsink::ErrorRepI* reporter() { return reporter_; }

  // Everything reported so far, as the console shows it.
  std::string Reports() const {
    std::ifstream in(reportPath_);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  // The tokens of one line (level 1, line lineNo of t.mrvl), made the reporter's current line.
  Tokens Lex(const std::string& text, int lineNo = 1) {
    if (lexer_ == nullptr) lexer_ = lexicator::NewLineLexicator(*tools_, "t.mrvl");
    errorsink::LineLoc* line = errorsink::InFile("/s/t.mrvl")->AtLine(lineNo, 1, text);
    reporter_->At(line);
    return lexer_->BlockedLine(line);
  }

 private:
  std::string reportPath_;
  errorsink::ErrorRepI* reporter_;
  registry::Registry* registry_;
  driverbottom::CoreTools* tools_;
  decltype(lexicator::NewLineLexicator(std::declval<driverbottom::CoreTools&>(), "")) lexer_ = nullptr;
};

// A property parent that writes what it receives into a journal.
class RecordingParent : public driverbottom::PropertyParent {
 public:
  RecordingParent(Journal& journal, std::function<Interpreter*()> afterAdverb)
      : journal_(journal), afterAdverb_(std::move(afterAdverb)) {}
  Interpreter* AddAdverb(driverbottom::Adverb* adverb, const Tokens& tokens) override {
    journal_.push_back("adverb " + adverb->Name() + (tokens.empty() ? "" : " " + Words(tokens)));
    return afterAdverb_();
  }
  void AddProperty(driverbottom::Identifier* name, Expr* value) override {
    journal_.push_back(name->Id() + " = " + Describe(value));
    locations.push_back(value->Loc());
    values.push_back(value);
  }
  void Completed() override { journal_.push_back("completed"); }

  std::vector<const errorsink::Location*> locations;  // of each value added
  std::vector<Expr*> values;

 private:
  Journal& journal_;
  std::function<Interpreter*()> afterAdverb_;
};

// What an assignment wrapper hands to its container.
class Assigned : public driverbottom::Object {
 public:
  Assigned(driverbottom::Holder* holder, driverbottom::Identifier* name, driverbottom::Object* action)
      : holder(holder), name(name), action(action) {}
  driverbottom::Holder* holder;
  driverbottom::Identifier* name;
  driverbottom::Object* action;
};

// An attach result that journals what is attached and wraps assignments in Assigned.
class RecordingAttacher : public driverbottom::AttachResult {
 public:
  explicit RecordingAttacher(Journal& journal) : journal_(journal) {}
  driverbottom::Error Attach(driverbottom::Object* item) override {
    if (auto* a = dynamic_cast<Assigned*>(item)) {
      journal_.push_back("attach " + a->name->Id() + " <- " + a->action->TypeName());
    } else {
      journal_.push_back("attach " + item->TypeName());
    }
    attached.push_back(item);
    return {};
  }
  driverbottom::Object* MakeAssign(driverbottom::Holder* holder, driverbottom::Identifier* name,
                                   driverbottom::Object* action) override {
    return driverbottom::New<Assigned>(holder, name, action);
  }
  std::vector<driverbottom::Object*> attached;

 private:
  Journal& journal_;
};

// A verb that journals its call ("name: tokens", with "(=> v)" for an assignment) and answers
// what answer makes of it.
class RecordingVerb : public driverbottom::VerbCommand {
 public:
  using Answer = std::function<Interpreter*(driverbottom::AttachResult*, driverbottom::Scope*, const Tokens&)>;
  RecordingVerb(Journal& journal, Answer answer) : journal_(journal), answer_(std::move(answer)) {}
  Interpreter* Handle(driverbottom::AttachResult* parent, driverbottom::Scope* scope, const Tokens& tokens) override {
    auto* assign = dynamic_cast<interpreters::WithAssignTo*>(parent);
    journal_.push_back("verb " + Words(tokens) + (assign ? " (=> " + assign->AssignTo()->Id() + ")" : ""));
    parents.push_back(parent);
    return answer_(parent, scope, tokens);
  }
  std::vector<driverbottom::AttachResult*> parents;

 private:
  Journal& journal_;
  Answer answer_;
};

// An interpreter that journals every line ("name <- tokens") and its completion ("end name"),
// answering a new recorder named after the line for the lines nested under it.
class RecordingInterpreter : public Interpreter {
 public:
  RecordingInterpreter(Journal& journal, std::string name) : journal_(journal), name_(std::move(name)) {}
  // A line whose first word is "failed" is taken as one that was reported: its block is ignored.
  Interpreter* HaveTokens(driverbottom::Scope*, const Tokens& tokens) override {
    journal_.push_back(name_ + " <- " + Words(tokens));
    if (Words(tokens).rfind("failed", 0) == 0) return interpreters::NewIgnoreInnerScope();
    return driverbottom::New<RecordingInterpreter>(journal_, "[" + Words(tokens) + "]");
  }
  void Completed() override { journal_.push_back("end " + name_); }

 private:
  Journal& journal_;
  std::string name_;
};

}  // namespace readertest
