#include "kinds/command.h"

#include <cctype>
#include <cmath>
#include <optional>
#include <string_view>

#include "kinds/ensurable.h"
#include "kinds/props.h"
#include "morvel/utils/format.h"
#include "morvel/utils/signals.h"
#include "place/line_changes.h"
#include "place/place.h"
#include "remote/quote.h"

namespace local {

namespace {

using driverbottom::IndentWriter;
using driverbottom::Location;
using driverbottom::Value;

// How many lines of output a failure's report quotes.
constexpr size_t kFailureLines = 5;

// The text of a value that stands for one word: a text, a number, or a value with a text form
// (a Directory's is its path); nothing otherwise.
std::optional<std::string> WordOf(const Value& v) {
  if (v.IsText()) return v.Text();
  if (v.IsNumber() || v.IsInteger()) return utils::ValueText(v);
  if (auto* stringer = v.As<driverbottom::Stringer>()) return stringer->String();
  return std::nullopt;
}

// What a value is, for a report that it is not what was wanted.
std::string KindOfValue(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Absent:
      return "nothing";
    case Value::Kind::Text:
      return "a text";
    case Value::Kind::Number:
    case Value::Kind::Integer:
      return "a number";
    case Value::Kind::List:
      return "a list";
    case Value::Kind::Map:
      return "a map";
    case Value::Kind::Object:
      break;
  }
  if (auto* d = v.As<driverbottom::Describable>()) return d->ShortDescription();
  return utils::TypeNameOfValue(v);
}

class commandEnsurable;

// What a Command line presents in the desired mode: the program it runs, where, and the lines
// it waits for. As a line's value it names the Command's own record: a machine where it ran is
// a machine it changed.
class commandValue : public ChangingValue, public driverbottom::Describable, public driverbottom::Stringer {
 public:
  commandValue(const Location* loc, std::string name, Place* place, LineChanges* changes, std::vector<std::string> argv,
               std::vector<std::string> envNames, std::vector<std::string> waits)
      : loc_(loc),
        name_(std::move(name)),
        place_(place),
        changes_(changes),
        argv_(std::move(argv)),
        envNames_(std::move(envNames)),
        waits_(std::move(waits)) {}

  Place* ChangePlace() override { return place_; }
  LineChanges* Changes() override { return changes_; }
  const Location* Loc() override { return loc_; }
  std::string ShortDescription() override {
    const std::string where = place_->Group() != nullptr ? place_->Group()->Name() + ":" : "";
    return place_->ValueName("Command") + "[" + where + name_ + "]";
  }
  std::string String() const override { return ArgvText(argv_); }
  void DumpTo(IndentWriter& w) override {
    w.Intro(place_->ValueName("Command"));
    w.AttrsWhere(this);
    place_->DescribeIn(w);
    w.TextAttr("argv", ArgvText(argv_));
    for (const std::string& name : envNames_) w.TextAttr("environment", name);  // never a value
    for (const std::string& wait : waits_) w.TextAttr("when", wait);
    w.EndAttrs();
  }

 private:
  const Location* loc_;
  std::string name_;
  Place* place_;
  LineChanges* changes_;
  std::vector<std::string> argv_;
  std::vector<std::string> envNames_;
  std::vector<std::string> waits_;
};

class commandEnsurable : public LocalEnsurable, public corebottom::ChangeDescriber {
 public:
  commandEnsurable(corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id, std::string name,
                   driverbottom::Expr* argv, driverbottom::Expr* when, driverbottom::Expr* environment,
                   driverbottom::Expr* timeout, driverbottom::Expr* host)
      : LocalEnsurable("Command", tools, loc, id, std::move(name), "preserve"),
        argvExpr_(argv),
        whenExpr_(when),
        environmentExpr_(environment),
        timeoutExpr_(timeout),
        hostExpr_(host),
        changes_(driverbottom::New<LineChanges>("Command " + name_)) {}

  // Nothing of a program exists before it runs.
  void DetermineInitialState(corebottom::ValuePresenter* presenter) override {
    if (!Evaluate()) return;
    presenter->NotFound();
  }

  // The lines it waits for have presented their values by now (they come before it).
  void DetermineDesiredState(corebottom::ValuePresenter* presenter) override {
    if (!Evaluate() || !EvaluateWhen()) return;
    std::vector<std::string> names, waits;
    for (const auto& [name, value] : program_.env) names.push_back(name);
    for (const LineChanges* line : waited_) waits.push_back(line->Line());
    presenter->Present(
        driverbottom::New<commandValue>(loc_, name_, place_, changes_, program_.argv, std::move(names), std::move(waits)));
  }

  // Runs the program on every machine where it is due, and reports what it said and how it ended.
  void UpdateReality() override {
    if (!Evaluate() || !EvaluateWhen()) Unusable();
    place_->Act(
        [&](Machine& m) {
          Done done;
          const size_t i = place_->IndexOf(m);
          std::vector<std::string> reasons = Reasons(i, false);
          if (reasons.empty()) return done;
          Ran ran = m.RunProgram(program_);
          if (place_->Group() == nullptr) utils::StopIfSignalled();  // a stop here stops the run now
          Report(ran, reasons, done);
          return done;
        },
        changes_);
  }

  // Whether it would run on each machine, and why: from the plans of the lines it waits for.
  corebottom::Change DescribeChange(const corebottom::PlanQuestion& question) override {
    if (!Evaluate() || !EvaluateWhen()) Unusable();
    if (question.TearDown) return {};
    std::vector<std::optional<corebottom::Change>> changes(place_->Count());
    for (size_t i = 0; i < place_->Count(); i++) {
      if (place_->Failed(i)) continue;
      corebottom::Change& change = changes[i].emplace();
      std::vector<std::string> reasons = Reasons(i, true);
      if (reasons.empty()) continue;
      change.Action = corebottom::PlanAction::CHANGE;
      change.Fields.push_back({"runs", std::nullopt, ArgvText(program_.argv)});
      corebottom::PlanList because{"because", {}, 0};
      for (const std::string& reason : reasons) because.Add(reason, question.ListLimit);
      change.Lists.push_back(because);
    }
    return place_->PlanEntry(changes, changes_);
  }

  // A program that ran is not undone: a teardown runs nothing.
  void TearDown() override {}

 private:
  // Why the program is due on machine i (empty: it is not): every line it waits for that changed
  // something there (planned: whose plan says it would), or, waiting for none, that it runs
  // every time.
  std::vector<std::string> Reasons(size_t i, bool planned) const {
    if (whenExpr_ == nullptr) return {"it has no when: it runs every time"};
    std::vector<std::string> reasons;
    for (const LineChanges* line : waited_)
      if (planned ? line->WillChange(i) : line->HasChanged(i))
        reasons.push_back(line->Line() + (planned ? " would change" : " changed"));
    return reasons;
  }

  // What one machine's run says: its output line by line, then the run as a change, or the
  // failure with its last lines.
  void Report(const Ran& ran, const std::vector<std::string>& reasons, Done& done) const {
    const std::string what = "Command " + name_;
    if (!ran.error.empty()) {
      done.error = what + ": " + ran.error;
      return;
    }
    if (ran.dropped > 0)
      done.Note(utils::Sprintf("%s: (%d bytes of output before these are not kept)",
                               {what, static_cast<int64_t>(ran.dropped)}));
    for (const std::string& line : OutputLines(ran.output)) done.Note(what + ": " + line);
    std::string failure;
    if (ran.timedOut) {
      failure = what + " timed out after " + utils::FormatNumber(program_.timeout) + " s";
    } else if (ran.status != 0) {
      failure = utils::Sprintf("%s exited with status %d", {what, static_cast<int64_t>(ran.status)});
    }
    if (!failure.empty()) {
      const std::string last = LastLines(ran.output, kFailureLines);
      done.error = failure + (last.empty() ? "" : " (last output: " + last + ")");
      return;
    }
    std::string because;
    if (whenExpr_ != nullptr)
      for (const std::string& reason : reasons) because += (because.empty() ? " (" : ", ") + reason;
    done.Did("ran " + what + (because.empty() ? "" : because + ")"));
  }

  // Where a report about expr goes: the expression, or the line when it has no place of its own
  // (a list or a map block).
  const Location* At(driverbottom::Expr* expr) const {
    const Location* at = expr->Loc();
    return at != nullptr ? at : loc_;
  }

  [[noreturn]] void Unusable() {
    utils::StopThroughLoggerf("local: Command %s has no usable program or when", {name_});
  }

  // Evaluates argv, environment, timeout and host in the current mode; what is wrong is reported
  // once, in the first mode that evaluates it.
  bool Evaluate() {
    if (refused_) return false;
    refused_ = !EvaluateNow();
    return !refused_;
  }

  bool EvaluateNow() {
    if (argvExpr_ == nullptr) return false;  // reported when the line was resolved
    driverbottom::RuntimeStorage* storage = tools_->Storage();
    program_ = {};
    Value argv = storage->Eval(argvExpr_);
    if (!argv.IsList()) {
      storage->Errorf(At(argvExpr_),
                      "the argv of Command %s must be a list of texts, such as [\"nginx\", \"-s\", \"reload\"] "
                      "(a shell line is [\"sh\", \"-c\", \"...\"])",
                      {name_});
      return false;
    }
    if (argv.List().empty()) {
      storage->Errorf(At(argvExpr_), "the argv of Command %s is empty: it needs at least the program to run",
                      {name_});
      return false;
    }
    for (size_t i = 0; i < argv.List().size(); i++) {
      std::optional<std::string> word = WordOf(argv.List()[i]);
      const int64_t n = static_cast<int64_t>(i + 1);
      if (!word) {
        storage->Errorf(At(argvExpr_), "item %d of the argv of Command %s must be a text", {n, name_});
        return false;
      }
      if (word->find('\0') != std::string::npos) {
        storage->Errorf(At(argvExpr_), "item %d of the argv of Command %s must not contain a NUL byte", {n, name_});
        return false;
      }
      program_.argv.push_back(*word);
    }
    if (program_.argv[0].empty()) {
      storage->Errorf(At(argvExpr_), "the program of Command %s (the first item of its argv) is empty", {name_});
      return false;
    }
    // It runs in "/": a relative path would name another program than the script's author sees.
    if (program_.argv[0].find('/') != std::string::npos && program_.argv[0][0] != '/') {
      storage->Errorf(At(argvExpr_),
                      "the program of Command %s must be a name found in PATH or an absolute path, not %s",
                      {name_, program_.argv[0]});
      return false;
    }
    if (!EvaluateEnvironment() || !EvaluateTimeout()) return false;
    return (place_ = EvalPlace(tools_, hostExpr_, "Command " + name_)) != nullptr;
  }

  // The program's whole environment: the pairs the line gives, and PATH unless it gives one.
  bool EvaluateEnvironment() {
    driverbottom::RuntimeStorage* storage = tools_->Storage();
    bool path = false;
    if (environmentExpr_ != nullptr) {
      Value env = storage->Eval(environmentExpr_);
      if (!env.IsMap()) {
        storage->Errorf(At(environmentExpr_),
                        "the environment of Command %s must be a map of names to texts (a block of NAME <- value lines)",
                        {name_});
        return false;
      }
      for (const auto& [name, value] : env.Map()) {
        if (std::string why = CheckVariableName(name); !why.empty()) {
          storage->Errorf(At(environmentExpr_), "the environment of Command %s: %s", {name_, why});
          return false;
        }
        std::optional<std::string> text = WordOf(value);
        if (!text || text->find('\0') != std::string::npos) {
          storage->Errorf(At(environmentExpr_), "the environment of Command %s: %s must be a text without NUL bytes",
                          {name_, name});
          return false;
        }
        path = path || name == "PATH";
        program_.env.emplace_back(name, *text);
      }
    }
    if (!path) program_.env.emplace_back("PATH", kCommandPath);
    return true;
  }

  bool EvaluateTimeout() {
    if (timeoutExpr_ == nullptr) return true;
    Value timeout = tools_->Storage()->Eval(timeoutExpr_);
    const double seconds =
        timeout.IsNumber() ? timeout.Number() : timeout.IsInteger() ? static_cast<double>(timeout.Integer()) : -1;
    if (!(seconds > 0) || !std::isfinite(seconds)) {
      tools_->Storage()->Errorf(At(timeoutExpr_), "the timeout of Command %s must be a number of seconds above 0",
                                {name_});
      return false;
    }
    program_.timeout = seconds;
    return true;
  }

  // The lines of when: each the value of a line of this module that records its changes, acting
  // where this Command acts. Reported once, like the rest.
  bool EvaluateWhen() {
    if (whenRefused_) return false;
    whenRefused_ = !EvaluateWhenNow();
    return !whenRefused_;
  }

  bool EvaluateWhenNow() {
    waited_.clear();
    if (whenExpr_ == nullptr) return true;
    driverbottom::RuntimeStorage* storage = tools_->Storage();
    Value when = storage->Eval(whenExpr_);
    std::vector<Value> items = when.IsList() ? when.List() : std::vector<Value>{when};
    if (items.empty()) {
      storage->Errorf(At(whenExpr_), "the when of Command %s names no line (without when it runs every time)",
                      {name_});
      return false;
    }
    for (size_t i = 0; i < items.size(); i++) {
      const int64_t n = static_cast<int64_t>(i + 1);
      auto* line = items[i].As<ChangingValue>();
      if (line == nullptr || line->Changes() == nullptr) {
        storage->Errorf(At(whenExpr_),
                        "item %d of the when of Command %s is %s, not the value of a line that changes something "
                        "(such as a Directory, a PolicyFile or a Command)",
                        {n, name_, KindOfValue(items[i])});
        return false;
      }
      if (line->ChangePlace() != place_) {
        storage->Errorf(At(whenExpr_), "item %d of the when of Command %s is %s, which acts on %s, not on %s", 
                        {n, name_, line->Changes()->Line(), line->ChangePlace()->PlaceName(), place_->PlaceName()});
        return false;
      }
      waited_.push_back(line->Changes());
    }
    return true;
  }

  driverbottom::Expr* argvExpr_;
  driverbottom::Expr* whenExpr_;
  driverbottom::Expr* environmentExpr_;
  driverbottom::Expr* timeoutExpr_;
  driverbottom::Expr* hostExpr_;
  LineChanges* changes_;  // where it ran, for another Command's when
  Place* place_ = nullptr;
  bool refused_ = false;
  bool whenRefused_ = false;
  Program program_;
  std::vector<LineChanges*> waited_;  // the records of the lines of when, acting where it acts
};

class commandKind : public corebottom::Blank {
 public:
  corebottom::FindCoin* Find(corebottom::Tools* tools, const Location* loc, corebottom::CoinId*, const std::string& name,
                             const corebottom::Properties&) override {
    tools->Reporter()->ReportAtf(loc, "Command %s: use ensure, not find", {name});
    return nullptr;
  }
  corebottom::Ensurable* Mint(corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id,
                              const std::string& name, const corebottom::Properties& all,
                              corebottom::TearDown* teardown) override {
    corebottom::Properties properties = all;
    driverbottom::Expr* host = TakeHostProperty(properties);
    CheckKnownProperties(tools, "Command", properties, {"argv", "when", "environment", "timeout"});
    driverbottom::Expr* argv = FindProperty(properties, "argv");
    if (argv == nullptr) tools->Reporter()->ReportAtf(loc, "Command %s needs an argv property", {name});
    std::string mode = teardown != nullptr ? teardown->Mode() : "preserve";
    if (mode != "preserve")
      tools->Reporter()->ReportAtf(loc, "Command %s: unknown teardown mode %s (use preserve: a teardown runs nothing)",
                                   {name, mode});
    return driverbottom::New<commandEnsurable>(tools, loc, id, name, argv, FindProperty(properties, "when"),
                                               FindProperty(properties, "environment"),
                                               FindProperty(properties, "timeout"), host);
  }
  std::string ShortDescription() override { return "Command"; }
};

}  // namespace

corebottom::Blank* NewCommandKind() { return driverbottom::New<commandKind>(); }

std::string ArgvText(const std::vector<std::string>& argv) {
  std::string text;
  for (const std::string& word : argv) {
    bool plain = !word.empty();
    for (char ch : word)
      if (!(std::isalnum(static_cast<unsigned char>(ch)) || std::string_view("-_./=:,+@%").find(ch) != std::string_view::npos ||
            static_cast<unsigned char>(ch) >= 0x80))
        plain = false;
    text += (text.empty() ? "" : " ") + (plain ? word : remote::ShellQuote(word));
  }
  return text;
}

std::string CheckVariableName(const std::string& name) {
  bool ok = !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0]));
  for (char ch : name) ok = ok && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_') && static_cast<unsigned char>(ch) < 0x80;
  return ok ? "" : "\"" + name + "\" is not a variable name (letters, digits and _, not starting with a digit)";
}

std::vector<std::string> OutputLines(const std::string& output) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < output.size();) {
    size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    lines.push_back(output.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::string LastLines(const std::string& output, size_t count) {
  std::vector<std::string> kept;
  std::vector<std::string> lines = OutputLines(output);
  for (auto it = lines.rbegin(); it != lines.rend() && kept.size() < count; ++it)
    if (!it->empty()) kept.insert(kept.begin(), *it);
  std::string text;
  for (const std::string& line : kept) text += (text.empty() ? "" : " | ") + line;
  return text;
}

}  // namespace local
