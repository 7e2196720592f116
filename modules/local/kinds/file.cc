/*
 * Turns File lines into files on the machines of a place: it finds, plans, writes and removes
 * them. Mint and Find check a line's properties and wrap its unevaluated expressions in a
 * fileEnsurable. Each of its phases evaluates those expressions again through Evaluate, then
 * reaches the machines through place_. The owners seen in DetermineInitialState are kept for
 * UpdateReality, so the first has to run before the second on the same object. Templates are
 * shared by all lines through one table that lasts for the run.
 */
#include "kinds/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "content/template.h"
#include "fs/error_text.h"
#include "fs/owned_fd.h"
#include "fs/paths.h"
#include "kinds/ensurable.h"
#include "kinds/file_plan.h"
#include "kinds/owners.h"
#include "kinds/plan_local.h"
#include "kinds/props.h"
#include "morvel/utils/format.h"
#include "morvel/utils/printable.h"
#include "kinds/path_value.h"
#include "place/place.h"

namespace local {

namespace {

using driverbottom::IndentWriter;
using driverbottom::Location;
using driverbottom::Value;

// The templates read in this run, by the path they were read from: a thousand lines of one
// template read and parse it once.
struct readTemplate {
  // Empty means that parsed can be used.
  std::string error;  // why it cannot be used
  content::Template parsed;
};
// Gives the entry for path, reading the file only on the first call. The script's own spelling,
// shown, goes into messages and to the parser, while path is the key. Entries are never erased, so
// the reference stays valid.
readTemplate& TemplateAt(const std::string& path, const std::string& shown) {
  static auto* read = new std::map<std::string, std::unique_ptr<readTemplate>>;  // for the run
  // A reference to the slot itself: a first lookup creates it null, and the assignment below fills
  // it in the table.
  std::unique_ptr<readTemplate>& t = (*read)[path];
  if (t) return *t;
  // Stored before anything is read, so a failure is remembered like a success and later lines get
  // it without another attempt.
  t = std::make_unique<readTemplate>();
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the regular file check
  // below then turns it away.
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (!fd.Valid()) {
    t->error = utils::Sprintf("cannot read the template %s: %s", {utils::Printable(shown), SystemError(errno)});
  } else if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    t->error = utils::Sprintf("the template %s is not a regular file", {utils::Printable(shown)});
  } else {
    std::string text;
    char buffer[65536];
    // A read may return less than the buffer, so the loop runs until 0, the end of the file.
    // Appending by count keeps NUL bytes.
    for (ssize_t n; (n = ::read(fd.Get(), buffer, sizeof buffer)) != 0;) {
      if (n < 0) {
        t->error = utils::Sprintf("cannot read the template %s: %s", {utils::Printable(shown), SystemError(errno)});
        return *t;
      }
      text.append(buffer, static_cast<size_t>(n));
    }
    if (driverbottom::Error err = content::Template::Parse(shown, text, &t->parsed)) t->error = err.Text();
  }
  return *t;
}

// The text a template gets for a value: a text as it is, a number as the language prints it,
// anything with a text form by that form; nothing for a list or a map.
std::optional<std::string> TextOf(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Text:
      return v.Text();
    case Value::Kind::Number:
    case Value::Kind::Integer:
      return utils::ValueText(v);
    case Value::Kind::Object:
      if (auto* s = v.As<driverbottom::Stringer>()) return s->String();
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// The values of a map, a nested map's under "KEY.NAME"; false at the first value without a text
// form (its name in bad).
bool Flatten(const Value& map, const std::string& prefix, std::map<std::string, std::string>& out, std::string& bad) {
  // With an empty prefix, a map of name "x" and db {user "app"} gives "name" and "db.user". An
  // empty nested map adds nothing. On false, out may already hold the values visited before the
  // bad one.
  for (const auto& [key, v] : map.Map()) {
    const std::string name = prefix + key;
    if (v.IsMap()) {
      if (!Flatten(v, name + ".", out, bad)) return false;
      continue;
    }
    std::optional<std::string> text = TextOf(v);
    if (!text) {
      bad = name;
      return false;
    }
    out[name] = *text;
  }
  return true;
}

// One File line, for ensure and find alike. It holds the line's expressions and the results of
// their latest evaluation, which the phases use only after Evaluate has returned true.
class fileEnsurable : public LocalEnsurable, public corebottom::ChangeDescriber {
 public:
  // A null member means that the line lacks the property; a find fills only path and host.
  struct exprs {
    driverbottom::Expr* path = nullptr;
    driverbottom::Expr* content = nullptr;
    driverbottom::Expr* templ = nullptr;
    driverbottom::Expr* values = nullptr;
    driverbottom::Expr* mode = nullptr;
    driverbottom::Expr* owner = nullptr;
    driverbottom::Expr* group = nullptr;
    driverbottom::Expr* host = nullptr;
  };

  // The base class is built first and takes the moved name, so changes_ has to read the member
  // name_, not the emptied parameter.
  fileEnsurable(corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id, std::string name, exprs e,
                std::string teardown, bool finding)
      : LocalEnsurable("File", tools, loc, id, std::move(name), std::move(teardown)),
        e_(e),
        finding_(finding),
        changes_(finding ? nullptr : driverbottom::New<LineChanges>("File " + name_)) {}

  void DetermineInitialState(corebottom::ValuePresenter* presenter) override {
    if (!Evaluate()) return;
    bool refused = false;
    // The callbacks look at a machine, judge what was seen (an empty text accepts it) and report a
    // refusal. A find accepts whatever is there, since it will not write.
    auto found = place_->Examine<FileExamined>(
        [&](Machine& m) { return ExamineFile(m, path_, names_, false); },
        [&](const FileExamined& f) { return finding_ ? std::string() : FileRefusal(path_, f); },
        [&](const std::string& reason) {
          tools_->Storage()->Errorf(loc_, "File %s: %s", {name_, reason});
          refused = true;
        });
    // The reason is already reported, so the presenter gets neither a value nor NotFound.
    if (refused) return;
    // Indexed like the machines of place_; a machine without a result keeps an empty text.
    std::vector<std::string> described(found.size());
    bool anywhere = false;
    for (size_t i = 0; i < found.size(); i++) {
      if (!found[i]) continue;
      // UpdateReality later takes the machine's owners from here.
      owners_.Keep(place_->At(i), found[i]->owners);
      const Entry& e = found[i]->entry;
      // One machine with the file is enough to present a value. If the first of two has it and the
      // second does not, the texts are the first's mode and ids, then "missing". An entry of
      // another kind also counts as missing.
      anywhere = anywhere || e.kind == Entry::Kind::File;
      described[i] = e.kind == Entry::Kind::File ? utils::Sprintf("mode %s owner %d group %d",
                                                                  {OctalMode(e.bits), int64_t{e.uid}, int64_t{e.gid}})
                                                 : "missing";
    }
    if (!anywhere) return presenter->NotFound();
    presenter->Present(driverbottom::New<PathValue>("File", loc_, place_, changes_, path_, described, "found"));
  }

  // Needs only the evaluated line: no machine is examined, so the value carries no descriptions.
  void DetermineDesiredState(corebottom::ValuePresenter* presenter) override {
    if (!Evaluate()) return;
    presenter->Present(driverbottom::New<PathValue>("File", loc_, place_, changes_, path_, std::vector<std::string>{}, "found"));
  }

  void UpdateReality() override {
    if (!Evaluate()) NoUsablePath();
    place_->Act([&](Machine& m) {
      // Checked before PutFile, so a machine that cannot take the owner names gets an error and
      // its file is left alone.
      if (std::string refused = owners_.Refusal(m, names_); !refused.empty()) return Done{{}, refused};
      // The attributes are worked out per machine, from that machine's own owners.
      return m.PutFile(path_, content_, AttributesOn(owners_.Of(m), names_, bits_));
    }, changes_);
  }

  void TearDown() override {
    if (!Evaluate()) NoUsablePath();
    // Any mode but "delete" leaves the file in place.
    if (teardown_ != "delete") return;
    place_->Act([&](Machine& m) { return m.RemoveFile(path_); });
  }

  // What UpdateReality or TearDown would do on each machine (file_plan.h), from what it shows.
  corebottom::Change DescribeChange(const corebottom::PlanQuestion& question) override {
    if (!Evaluate()) NoUsablePath();
    // An empty change, matching the early return in TearDown.
    if (question.TearDown && teardown_ != "delete") return {};
    // The last argument of ExamineFile is true only when an update is planned. No refusal
    // callbacks are passed here.
    auto examined = place_->Examine<FileExamined>(
        [&](Machine& m) { return ExamineFile(m, path_, names_, !question.TearDown); });
    const FilePlanInput input{path_, content_, bits_, names_, teardown_};
    // Same indexes as examined: a machine without a result keeps an empty optional, which
    // PlanEntry receives along with the real changes.
    std::vector<std::optional<corebottom::Change>> changes(examined.size());
    for (size_t i = 0; i < examined.size(); i++)
      if (examined[i]) changes[i] = PlanFile(place_->At(i), input, *examined[i], question);
    return place_->PlanEntry(changes, changes_);
  }

 private:
  // Evaluates the line in the current mode; what is wrong is reported once, in the first mode
  // that evaluates it.
  bool Evaluate() {
    // Once set, refused_ is never cleared, so later phases fail at once and do not repeat the
    // report.
    if (refused_) return false;
    // Only refusal is remembered. A success is evaluated again in the next phase, because
    // expressions may give other values in another mode.
    refused_ = !EvaluateNow();
    return !refused_;
  }

  // Fills the fields one after another and stops at the first problem. After a false, some are new
  // and others old, so none may be used.
  bool EvaluateNow() {
    if (e_.path == nullptr) return false;  // reported when the line was resolved
    std::string path;
    if (!EvalText(tools_, e_.path, "the path of File " + name_, path)) return false;
    // System calls take the path as a C string and would stop at the NUL, reaching a different
    // file.
    if (path.find('\0') != std::string::npos) {
      tools_->Storage()->Errorf(e_.path->Loc(), "the path of File %s must not contain a NUL byte", {name_});
      return false;
    }
    std::string clean = CleanAbsolute(path);
    if (clean.empty() || clean == "/") {
      tools_->Storage()->Errorf(e_.path->Loc(), "the path of File %s must be the absolute path of a file: \"%s\"",
                                {name_, utils::Printable(path)});
      return false;
    }
    path_ = clean;
    // A find has neither content nor template, and EvalContent would return false for it.
    if (!finding_ && !EvalContent()) return false;
    // Drops the bits of an earlier evaluation; without a mode property they stay empty, which
    // differs from a mode of 0.
    bits_.reset();
    if (e_.mode != nullptr) {
      unsigned bits = 0;
      if (!EvalBits(tools_, e_.mode, "the mode of File " + name_, "0644", bits)) return false;
      bits_ = bits;
    }
    if (!EvalOwnerNames(tools_, e_.owner, e_.group, "File " + name_, names_)) return false;
    // The assignment is also the result: a null place fails the evaluation.
    return (place_ = EvalPlace(tools_, e_.host, "File " + name_)) != nullptr;
  }

  // The content: the text of content, or the template rendered with the values.
  bool EvalContent() {
    // A content property is used directly; the template path below is reached only without one.
    if (e_.content != nullptr) return EvalText(tools_, e_.content, "the content of File " + name_, content_);
    if (e_.templ == nullptr) return false;  // reported when the line was resolved
    std::string file;
    if (!EvalText(tools_, e_.templ, "the template of File " + name_, file)) return false;
    if (file.empty() || file.find('\0') != std::string::npos) {
      tools_->Storage()->Errorf(e_.templ->Loc(), "the template of File %s must name a file beside the scripts", {name_});
      return false;
    }
    // Relative to the folder of the script that holds the line.
    std::string full = file;
    // For a script at "conf/site", the template "a.tmpl" becomes "conf/a.tmpl". An absolute name
    // stays as it is, and so does any name when the script's file is unknown.
    if (file[0] != '/' && loc_->Line != nullptr && loc_->Line->File != nullptr)
      full = (std::filesystem::path(loc_->Line->File->File).parent_path() / file).string();
    // Keyed by the joined path, so equal names beside scripts in different folders stay separate
    // entries.
    readTemplate& t = TemplateAt(full, file);
    if (!t.error.empty()) {
      tools_->Storage()->Errorf(e_.templ->Loc(), "File %s: %s", {name_, t.error});
      return false;
    }
    // Stays empty without a values property, and the template is then checked against no names at
    // all.
    std::map<std::string, std::string> values;
    if (e_.values != nullptr) {
      Value map = tools_->Storage()->Eval(e_.values);
      std::string bad;
      if (!map.IsMap()) {
        tools_->Storage()->Errorf(e_.values->Loc(), "the values of File %s must be a map (values <- {} and a line per value)",
                                  {name_});
        return false;
      }
      // Flatten stops at the first unusable value, so one is reported at a time, by its full
      // dotted name.
      if (!Flatten(map, "", values, bad)) {
        tools_->Storage()->Errorf(e_.values->Loc(), "the value \"%s\" of File %s must be a text or a number",
                                  {utils::Printable(bad), name_});
        return false;
      }
    }
    std::set<std::string> names;
    for (const auto& [name, value] : values) names.insert(name);
    std::vector<driverbottom::Error> problems = t.parsed.Check(names);
    // Every problem is reported before the line is refused, so they can be corrected in one go.
    for (const driverbottom::Error& problem : problems)
      tools_->Storage()->Errorf(e_.templ->Loc(), "File %s: %s", {name_, problem.Text()});
    if (!problems.empty()) return false;
    content::Rendering rendering;
    if (driverbottom::Error err = t.parsed.Render(values, &rendering)) {
      tools_->Storage()->Errorf(e_.templ->Loc(), "File %s: %s", {name_, err.Text()});
      return false;
    }
    // Replaced only after rendering has succeeded.
    content_ = std::move(rendering.text);
    return true;
  }

  // Kept unevaluated, so that each phase can evaluate them in its own mode.
  const exprs e_;
  const bool finding_;
  LineChanges* const changes_;  // what it changed, for a Command's when (null: a find)
  // Null until an evaluation succeeds, hence the Evaluate call at the start of each phase.
  Place* place_ = nullptr;
  bool refused_ = false;
  std::string path_;
  std::string content_;
  // Empty when the line has no mode property.
  std::optional<unsigned> bits_;
  OwnerNames names_;
  MachineOwners owners_;
};

// Keeps no state of its own; what a line needs goes into the object built for it.
class fileKind : public corebottom::Blank {
 public:
  corebottom::FindCoin* Find(corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id,
                             const std::string& name, const corebottom::Properties& all) override;
  // Problems are reported, yet an object is still returned. Its Evaluate then returns false
  // without a second report if path is missing, or if content and template both are.
  corebottom::Ensurable* Mint(corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id,
                              const std::string& name, const corebottom::Properties& all,
                              corebottom::TearDown* teardown) override {
    // A copy, because the caller's properties are const and taking the host needs a mutable set.
    corebottom::Properties properties = all;
    fileEnsurable::exprs e;
    // Taken before the check for known properties, whose list does not include it.
    e.host = TakeHostProperty(properties);
    CheckKnownProperties(tools, "File", properties, {"path", "content", "template", "values", "mode", "owner", "group"});
    e.path = FindProperty(properties, "path");
    e.content = FindProperty(properties, "content");
    e.templ = FindProperty(properties, "template");
    e.values = FindProperty(properties, "values");
    e.mode = FindProperty(properties, "mode");
    e.owner = FindProperty(properties, "owner");
    e.group = FindProperty(properties, "group");
    if (e.path == nullptr) tools->Reporter()->ReportAtf(loc, "File %s needs a path property", {name});
    if (e.content == nullptr && e.templ == nullptr)
      tools->Reporter()->ReportAtf(loc, "File %s needs either a content property or a template property", {name});
    if (e.content != nullptr && e.templ != nullptr)
      tools->Reporter()->ReportAtf(e.templ->Loc(), "File %s takes a content property or a template property, not both",
                                   {name});
    if (e.values != nullptr && e.templ == nullptr)
      tools->Reporter()->ReportAtf(e.values->Loc(), "File %s: values are only for a template", {name});
    // Without a teardown clause the file is kept.
    std::string mode = teardown != nullptr ? teardown->Mode() : "preserve";
    if (mode != "preserve" && mode != "delete")
      tools->Reporter()->ReportAtf(loc, "File %s: unknown teardown mode %s (use preserve or delete)", {name, mode});
    return driverbottom::New<fileEnsurable>(tools, loc, id, name, e, mode, false);
  }
  std::string ShortDescription() override { return "File"; }
};

// find File: what each machine has at the path, never changing it.
class fileFinder : public corebottom::FindCoin {
 public:
  // Forwards to a fileEnsurable built with finding set, and offers none of its update or teardown
  // methods.
  explicit fileFinder(fileEnsurable* file) : file_(file) {}
  corebottom::CoinId* CoinId() override { return file_->CoinId(); }
  void DetermineInitialState(corebottom::ValuePresenter* presenter) override { file_->DetermineInitialState(presenter); }
  const Location* Loc() override { return file_->Loc(); }
  std::string ShortDescription() override { return file_->ShortDescription(); }
  void DumpTo(IndentWriter& w) override { file_->DumpTo(w); }

 private:
  fileEnsurable* file_;
};

// Accepts only a path and a host. The mode "preserve" just fills the constructor's argument, as a
// finder never tears down.
corebottom::FindCoin* fileKind::Find(corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id,
                                     const std::string& name, const corebottom::Properties& all) {
  corebottom::Properties properties = all;
  fileEnsurable::exprs e;
  e.host = TakeHostProperty(properties);
  CheckKnownProperties(tools, "File", properties, {"path"});
  e.path = FindProperty(properties, "path");
  if (e.path == nullptr) tools->Reporter()->ReportAtf(loc, "File %s needs a path property", {name});
  return driverbottom::New<fileFinder>(driverbottom::New<fileEnsurable>(tools, loc, id, name, e, "preserve", true));
}

}  // namespace

corebottom::Blank* NewFileKind() { return driverbottom::New<fileKind>(); }

}  // namespace local
