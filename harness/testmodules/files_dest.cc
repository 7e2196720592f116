// Test module "files_dest": a destination that records what is poured into it.
//
//   coin RecordingDest "out" => d     d is a DestHolder in the desired state
//     failRelative <- "name"           optional: Relative of that directory name fails
//
//   find WorkDir "cwd" => here        here is the working directory's absolute path (found in
//     suffix <- "/tree"                  mode 1), with the optional suffix appended
//
// Every call reaches the harness recorder: "ObtainDest out", "relative out:<path>",
// "pour out:<path> = <content>" (newlines in the content shown as \n).
#include <unistd.h>

#include <climits>
#include <string>

#include "harness/recorder.h"
#include "morvel/driverbottom/module.h"
#include "morvel/utils/log.h"
#include "ostrel/corebottom/corebottom.h"

namespace filesdest {

using driverbottom::Location;

void Record(corebottom::Tools* tools, const std::string& line) {
  if (harness::Recorder* recorder = harness::RecorderOf(*tools->Core)) recorder->Record(line);
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

class recordingDest : public corebottom::FileDest {
 public:
  recordingDest(corebottom::Tools* tools, std::string prefix, std::string failRelative)
      : tools_(tools), prefix_(std::move(prefix)), failRelative_(std::move(failRelative)) {}

  void PourInto(const std::string& name, corebottom::Reader* reader) override {
    std::string content;
    char buffer[512];
    for (;;) {
      auto [got, err] = reader->Read(buffer, sizeof buffer);
      if (err) {
        content += "<read error>";
        break;
      }
      if (got == 0) break;
      content.append(buffer, got);
    }
    Record(tools_, "pour " + prefix_ + name + " = " + Escaped(content));
  }

  corebottom::RelativeResult Relative(const std::string& name) override {
    Record(tools_, "relative " + prefix_ + name);
    if (name == failRelative_) return {nullptr, driverbottom::Error::New("cannot make " + prefix_ + name)};
    return {driverbottom::New<recordingDest>(tools_, prefix_ + name + "/", failRelative_), driverbottom::Error()};
  }

 private:
  corebottom::Tools* tools_;
  std::string prefix_;
  std::string failRelative_;
};

class recordingHolder : public corebottom::DestHolder, public driverbottom::Describable {
 public:
  recordingHolder(corebottom::Tools* tools, const Location* loc, std::string name, std::string failRelative)
      : tools_(tools), loc_(loc), name_(std::move(name)), failRelative_(std::move(failRelative)) {}

  corebottom::FileDest* ObtainDest() override {
    Record(tools_, "ObtainDest " + name_);
    return driverbottom::New<recordingDest>(tools_, name_ + ":", failRelative_);
  }
  const Location* Loc() override { return loc_; }
  std::string ShortDescription() override { return "RecordingHolder[" + name_ + "]"; }
  void DumpTo(driverbottom::IndentWriter& writer) override {
    writer.Intro("RecordingHolder");
    writer.AttrsWhere(this);
    writer.TextAttr("name", name_);
    writer.EndAttrs();
  }

 private:
  corebottom::Tools* tools_;
  const Location* loc_;
  std::string name_;
  std::string failRelative_;
};

class holderCreator : public corebottom::MemoryCoinCreator {
 public:
  holderCreator(corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id, std::string name,
                corebottom::Properties properties)
      : tools_(tools), loc_(loc), id_(id), name_(std::move(name)), properties_(std::move(properties)) {}

  corebottom::CoinId* CoinId() override { return id_; }
  void Create(corebottom::ValuePresenter* presenter) override {
    std::string failRelative;
    for (const corebottom::Property& property : properties_) {
      if (property.Name->Id() != "failRelative") continue;
      auto [text, ok] = tools_->Storage()->EvalAsStringer(property.Value);
      if (ok) failRelative = text->String();
    }
    presenter->Present(driverbottom::New<recordingHolder>(tools_, loc_, name_, failRelative));
  }
  void DumpTo(driverbottom::IndentWriter& writer) override {
    writer.Intro("RecordingDestCreator");
    writer.AttrsWhere(this);
    writer.TextAttr("name", name_);
    writer.EndAttrs();
  }
  const Location* Loc() override { return loc_; }
  std::string ShortDescription() override { return "RecordingDestCreator[" + name_ + "]"; }

 private:
  corebottom::Tools* tools_;
  const Location* loc_;
  corebottom::CoinId* id_;
  std::string name_;
  corebottom::Properties properties_;
};

class recordingDestKind : public corebottom::MemoryCoin {
 public:
  corebottom::MemoryCoinCreator* Mint(corebottom::Tools* tools, const Location* location, corebottom::CoinId* id,
                                      const std::string& name, const corebottom::Properties& properties) override {
    return driverbottom::New<holderCreator>(tools, location, id, name, properties);
  }
  std::string ShortDescription() override { return "RecordingDest"; }
};

class workDirFound : public corebottom::FindCoin {
 public:
  workDirFound(corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id, corebottom::Properties properties)
      : tools_(tools), loc_(loc), id_(id), properties_(std::move(properties)) {}
  corebottom::CoinId* CoinId() override { return id_; }
  void DetermineInitialState(corebottom::ValuePresenter* presenter) override {
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer) == nullptr) {
      presenter->NotFound();
      return;
    }
    std::string path = buffer;
    for (const corebottom::Property& property : properties_) {
      auto [text, ok] = tools_->Storage()->EvalAsStringer(property.Value);
      if (property.Name->Id() == "suffix" && ok) path += text->String();
    }
    presenter->Present(path);
  }
  void DumpTo(driverbottom::IndentWriter& writer) override {
    writer.Intro("WorkDir");
    writer.AttrsWhere(this);
    writer.EndAttrs();
  }
  const Location* Loc() override { return loc_; }
  std::string ShortDescription() override { return "WorkDir[]"; }

 private:
  corebottom::Tools* tools_;
  const Location* loc_;
  corebottom::CoinId* id_;
  corebottom::Properties properties_;
};

class workDirKind : public corebottom::Blank {
 public:
  corebottom::FindCoin* Find(corebottom::Tools* tools, const Location* location, corebottom::CoinId* id,
                             const std::string&, const corebottom::Properties& properties) override {
    return driverbottom::New<workDirFound>(tools, location, id, properties);
  }
  corebottom::Ensurable* Mint(corebottom::Tools*, const Location*, corebottom::CoinId*, const std::string&,
                              const corebottom::Properties&, corebottom::TearDown*) override {
    utils::Stop("WorkDir can only be found");
  }
  std::string ShortDescription() override { return "WorkDir"; }
};

}  // namespace filesdest

extern "C" MORVEL_EXPORT void RegisterWithDriver(driverbottom::Driver* driver, driverbottom::Error* result) {
  driverbottom::RegisterI* reg = driver->ObtainCoreTools().Register;
  reg->Register("blank", "RecordingDest", driverbottom::New<filesdest::recordingDestKind>());
  reg->Register("blank", "WorkDir", driverbottom::New<filesdest::workDirKind>());
  *result = driverbottom::Error();
}
