// Test module "policy_attacher": things that take policy documents and record them.
//
//   coin RecordingAttacher "role" => r      r is a PolicyAttacher; each Attach records the
//                                            document it is given
//   coin PolicyKind "bucket" => b           applies every property whose value is a statement
//     statements <= PolicyStatements        list (PolicyStatements) to a document of its own
//       allow ...                            and records that document
//
// A document is recorded as "<who>: <n> statements", then one line per statement:
// "  <Effect> actions=[...] resources=[...] principals=[type=id ...] more=<key>:<values>...".
#include <string>

#include "harness/recorder.h"
#include "morvel/driverbottom/module.h"
#include "morvel/utils/format.h"
#include "ostrel/corebottom/corebottom.h"

namespace policyattacher {

using driverbottom::Location;
using driverbottom::Value;

void Record(corebottom::Tools* tools, const std::string& line) {
  if (harness::Recorder* recorder = harness::RecorderOf(*tools->Core)) recorder->Record(line);
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (size_t i = 0; i < texts.size(); i++) out += (i > 0 ? " " : "") + texts[i];
  return out + "]";
}

void RecordDocument(corebottom::Tools* tools, const std::string& who, corebottom::PolicyDocument* document) {
  std::vector<corebottom::PolicyEffect*> items = document->Items();
  Record(tools, utils::Sprintf("%s: %d statements", {who, static_cast<int64_t>(items.size())}));
  for (corebottom::PolicyEffect* item : items) {
    std::vector<std::string> principals;
    for (corebottom::PolicyPrincipal* principal : item->Principals())
      principals.push_back(principal->Key() + "=" + principal->Value());
    std::string more;
    for (const auto& [key, values] : item->More()) more += " " + key + ":" + utils::ValueText(Value(values));
    Record(tools, "  " + item->Effect() + " actions=" + Joined(item->Actions()) + " resources=" +
                      Joined(item->Resources()) + " principals=" + Joined(principals) + " more=" + more);
  }
}

// A document of this module's own, for applying statement lists.
class effect : public corebottom::PolicyEffect {
 public:
  explicit effect(std::string name) : effect_(std::move(name)) {}
  void AMore(const std::string& key, const Value& value) override { more_[key].push_back(value); }
  void Action(const std::string& action) override { actions_.push_back(action); }
  std::vector<std::string> Actions() override { return actions_; }
  std::string Effect() override { return effect_; }
  std::map<std::string, std::vector<Value>> More() override { return more_; }
  void Principal(corebottom::PolicyPrincipal* principal) override { principals_.push_back(principal); }
  std::vector<corebottom::PolicyPrincipal*> Principals() override { return principals_; }
  void Resource(const std::string& resource) override { resources_.push_back(resource); }
  std::vector<std::string> Resources() override { return resources_; }

 private:
  std::string effect_;
  std::vector<std::string> actions_, resources_;
  std::vector<corebottom::PolicyPrincipal*> principals_;
  std::map<std::string, std::vector<Value>> more_;
};

class document : public corebottom::PolicyDocument {
 public:
  explicit document(const Location* loc) : loc_(loc) {}
  corebottom::PolicyEffect* Item(const std::string& name) override {
    items_.push_back(driverbottom::New<effect>(name));
    return items_.back();
  }
  std::vector<corebottom::PolicyEffect*> Items() override { return items_; }
  const Location* Loc() override { return loc_; }
  std::string ShortDescription() override { return "TestDocument[]"; }
  void DumpTo(driverbottom::IndentWriter& writer) override {
    writer.Intro("TestDocument");
    writer.AttrsWhere(this);
    writer.EndAttrs();
  }

 private:
  const Location* loc_;
  std::vector<corebottom::PolicyEffect*> items_;
};

class recordingAttacher : public corebottom::PolicyAttacher, public driverbottom::Describable {
 public:
  recordingAttacher(corebottom::Tools* tools, const Location* loc, std::string name)
      : tools_(tools), loc_(loc), name_(std::move(name)) {}
  void Attach(corebottom::PolicyDocument* policy) override { RecordDocument(tools_, "attach to " + name_, policy); }
  const Location* Loc() override { return loc_; }
  std::string ShortDescription() override { return "RecordingAttacher[" + name_ + "]"; }
  void DumpTo(driverbottom::IndentWriter& writer) override {
    writer.Intro("RecordingAttacher");
    writer.AttrsWhere(this);
    writer.TextAttr("name", name_);
    writer.EndAttrs();
  }

 private:
  corebottom::Tools* tools_;
  const Location* loc_;
  std::string name_;
};

// Creates, in the desired state, an attacher (RecordingAttacher) or the record of the
// property's statements (PolicyKind).
class creator : public corebottom::MemoryCoinCreator {
 public:
  creator(bool attacher, corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id, std::string name,
          corebottom::Properties properties)
      : attacher_(attacher),
        tools_(tools),
        loc_(loc),
        id_(id),
        name_(std::move(name)),
        properties_(std::move(properties)) {}

  corebottom::CoinId* CoinId() override { return id_; }
  void Create(corebottom::ValuePresenter* presenter) override {
    if (attacher_) {
      presenter->Present(driverbottom::New<recordingAttacher>(tools_, loc_, name_));
      return;
    }
    for (const corebottom::Property& property : properties_) {
      auto* list = tools_->Storage()->Eval(property.Value).As<corebottom::PolicyActionList>();
      if (list == nullptr) continue;
      auto* doc = driverbottom::New<document>(loc_);
      list->ApplyTo(doc);
      RecordDocument(tools_, name_ + "." + property.Name->Id(), doc);
    }
    presenter->Present(name_);
  }
  void DumpTo(driverbottom::IndentWriter& writer) override {
    writer.Intro(attacher_ ? "RecordingAttacherCreator" : "PolicyKindCreator");
    writer.AttrsWhere(this);
    writer.TextAttr("name", name_);
    writer.EndAttrs();
  }
  const Location* Loc() override { return loc_; }
  std::string ShortDescription() override { return "TestCreator[" + name_ + "]"; }

 private:
  bool attacher_;
  corebottom::Tools* tools_;
  const Location* loc_;
  corebottom::CoinId* id_;
  std::string name_;
  corebottom::Properties properties_;
};

class kind : public corebottom::MemoryCoin {
 public:
  explicit kind(bool attacher) : attacher_(attacher) {}
  corebottom::MemoryCoinCreator* Mint(corebottom::Tools* tools, const Location* location, corebottom::CoinId* id,
                                      const std::string& name, const corebottom::Properties& properties) override {
    return driverbottom::New<creator>(attacher_, tools, location, id, name, properties);
  }
  std::string ShortDescription() override { return attacher_ ? "RecordingAttacher" : "PolicyKind"; }

 private:
  bool attacher_;
};

}  // namespace policyattacher

extern "C" MORVEL_EXPORT void RegisterWithDriver(driverbottom::Driver* driver, driverbottom::Error* result) {
  driverbottom::RegisterI* reg = driver->ObtainCoreTools().Register;
  reg->Register("blank", "RecordingAttacher", driverbottom::New<policyattacher::kind>(true));
  reg->Register("blank", "PolicyKind", driverbottom::New<policyattacher::kind>(false));
  *result = driverbottom::Error();
}
