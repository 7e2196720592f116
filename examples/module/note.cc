// A module with one resource kind, Note: a text file with the given text.
//
//   ensure Note "motd" => motd
//     path <- "/tmp/motd"
//     text <- "hello"
//     @teardown delete          (or preserve, the default)
//
//   find Note "motd" => current   what the file holds now, or nothing
//     path <- "/tmp/motd"
//
// It shows the whole contract a resource kind implements: the kind (a Blank registered under
// "blank"), the Ensurable it mints for each ensure line, the FindCoin it makes for each find
// line, and the values they present in each mode.
#include <fstream>
#include <sstream>

#include "morvel/driverbottom/driverbottom.h"
#include "morvel/utils/log.h"
#include "ostrel/corebottom/corebottom.h"

namespace {

using driverbottom::Location;

driverbottom::Expr* Property(const corebottom::Properties& props, const std::string& name) {
  for (const corebottom::Property& p : props)
    if (p.Name->Id() == name) return p.Value;
  return nullptr;
}

// The value a Note presents: its text, which show can print.
class NoteText : public driverbottom::Describable, public driverbottom::Stringer {
 public:
  NoteText(const Location* loc, std::string text) : loc_(loc), text_(std::move(text)) {}
  const Location* Loc() override { return loc_; }
  std::string ShortDescription() override { return "Note[" + text_ + "]"; }
  std::string String() const override { return text_; }
  void DumpTo(driverbottom::IndentWriter& w) override {
    w.Intro("NoteText");
    w.AttrsWhere(this);
    w.TextAttr("text", text_);
    w.EndAttrs();
  }

 private:
  const Location* loc_;
  std::string text_;
};

class Note : public corebottom::Ensurable {
 public:
  Note(corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id, driverbottom::Expr* path,
       driverbottom::Expr* text, std::string teardown)
      : tools_(tools), loc_(loc), id_(id), path_(path), text_(text), teardown_(std::move(teardown)) {}

  corebottom::CoinId* CoinId() override { return id_; }

  // Mode 1: what the file holds now, or NotFound.
  void DetermineInitialState(corebottom::ValuePresenter* presenter) override {
    std::ifstream in(Text(path_));
    if (!in) return presenter->NotFound();
    std::stringstream content;
    content << in.rdbuf();
    presenter->Present(driverbottom::New<NoteText>(loc_, content.str()));
  }

  // Mode 2: what it should hold.
  void DetermineDesiredState(corebottom::ValuePresenter* presenter) override {
    presenter->Present(driverbottom::New<NoteText>(loc_, Text(text_)));
  }

  // Mode 3: make it so, reading back what mode 2 presented.
  void UpdateReality() override {
    auto* want = tools_->Storage()->GetCoin(id_, corebottom::DETERMINE_DESIRED_MODE).As<NoteText>();
    if (want == nullptr) utils::StopThroughLogger("note: no desired text for " + Text(path_));
    std::ofstream out(Text(path_), std::ios::trunc);
    out << want->String();
    if (!out) utils::StopThroughLogger("note: cannot write " + Text(path_));
  }

  // Mode 4 (--teardown).
  void TearDown() override {
    if (teardown_ == "delete") std::remove(Text(path_).c_str());
  }

  const Location* Loc() override { return loc_; }
  std::string ShortDescription() override { return "Note"; }
  void DumpTo(driverbottom::IndentWriter& w) override {
    w.Intro("Note");
    w.AttrsWhere(this);
    w.TextAttr("teardown", teardown_);
    w.EndAttrs();
  }

 private:
  std::string Text(driverbottom::Expr* e) {
    auto [text, ok] = tools_->Storage()->EvalAsStringer(e);
    return ok ? text->String() : "";
  }

  corebottom::Tools* tools_;
  const Location* loc_;
  corebottom::CoinId* id_;
  driverbottom::Expr* path_;
  driverbottom::Expr* text_;
  std::string teardown_;
};

// A find line's coin: only mode 1, and it never changes anything.
class FoundNote : public corebottom::FindCoin {
 public:
  FoundNote(corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id, driverbottom::Expr* path)
      : tools_(tools), loc_(loc), id_(id), path_(path) {}

  corebottom::CoinId* CoinId() override { return id_; }
  void DetermineInitialState(corebottom::ValuePresenter* presenter) override {
    auto [path, ok] = tools_->Storage()->EvalAsStringer(path_);
    std::ifstream in(ok ? path->String() : "");
    if (!in) return presenter->NotFound();
    std::stringstream content;
    content << in.rdbuf();
    presenter->Present(driverbottom::New<NoteText>(loc_, content.str()));
  }
  const Location* Loc() override { return loc_; }
  std::string ShortDescription() override { return "FoundNote"; }
  void DumpTo(driverbottom::IndentWriter& w) override {
    w.Intro("FoundNote");
    w.AttrsWhere(this);
    w.EndAttrs();
  }

 private:
  corebottom::Tools* tools_;
  const Location* loc_;
  corebottom::CoinId* id_;
  driverbottom::Expr* path_;
};

class NoteKind : public corebottom::Blank {
 public:
  // A find line: only the path. Answering null after a report drops the line; the report
  // makes the run stop after resolving.
  corebottom::FindCoin* Find(corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id,
                             const std::string& name, const corebottom::Properties& props) override {
    driverbottom::Expr* path = Property(props, "path");
    if (path == nullptr || props.size() != 1) {
      tools->Reporter()->ReportAtf(loc, "find Note %s takes only a path", {name});
      return nullptr;
    }
    return driverbottom::New<FoundNote>(tools, loc, id, path);
  }
  corebottom::Ensurable* Mint(corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id,
                              const std::string& name, const corebottom::Properties& props,
                              corebottom::TearDown* teardown) override {
    driverbottom::Expr* path = Property(props, "path");
    driverbottom::Expr* text = Property(props, "text");
    std::string mode = teardown ? teardown->Mode() : "preserve";
    if (path == nullptr || text == nullptr) {
      tools->Reporter()->ReportAtf(loc, "Note %s needs path and text", {name});
      return nullptr;
    }
    if (mode != "preserve" && mode != "delete") {
      tools->Reporter()->ReportAtf(loc, "Note %s: @teardown is preserve or delete, not %s", {name, mode});
      return nullptr;
    }
    return driverbottom::New<Note>(tools, loc, id, path, text, mode);
  }
  std::string ShortDescription() override { return "Note"; }
};

}  // namespace

extern "C" MORVEL_EXPORT void RegisterWithDriver(driverbottom::Driver* driver, driverbottom::Error* result) {
  driver->ObtainCoreTools().Register->Register("blank", "Note", driverbottom::New<NoteKind>());
}
