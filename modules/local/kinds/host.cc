/*
 * Turns a Host line into a group of remote machines and presents that group as the line's value.
 * The kind checks the property names when the line is resolved; the expressions behind them are
 * evaluated later, each time a state is asked for. Evaluation takes addresses, user, port and the
 * two file paths in turn and stops at the first bad one, with an error at its place in the script.
 * Updating, planning and tearing down do nothing here.
 */
#include "kinds/host.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "kinds/ensurable.h"
#include "kinds/props.h"
#include "morvel/utils/format.h"
#include "run.h"
#include "ostrel/corebottom/plan.h"

namespace local {

void HostGroup::DumpTo(driverbottom::IndentWriter& w) {
  w.Intro("Host");
  w.AttrsWhere(this);
  w.TextAttr("name", group_->Name());
  std::string addresses;
  for (const auto& m : group_->Machines()) addresses += (addresses.empty() ? "" : " ") + m->connection.Address();
  w.TextAttr("addresses", addresses);
  w.EndAttrs();
}

namespace {

using driverbottom::Location;
using driverbottom::Value;

// Keeps the properties as expressions. One that the line leaves out is a null pointer, and apart
// from addresses its setting then stays at the HostSettings default.
class hostEnsurable : public LocalEnsurable, public corebottom::ChangeDescriber {
 public:
  hostEnsurable(corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id, std::string name,
                const corebottom::Properties& properties)
      : LocalEnsurable("Host", tools, loc, id, std::move(name), "preserve"),
        addresses_(FindProperty(properties, "addresses")),
        user_(FindProperty(properties, "user")),
        port_(FindProperty(properties, "port")),
        identity_(FindProperty(properties, "identity")),
        knownHosts_(FindProperty(properties, "known_hosts")) {}

  // Both phases present the same group and NotFound is never called, since the group is built from
  // the script and not looked up on a machine.
  void DetermineInitialState(corebottom::ValuePresenter* presenter) override { Present(presenter); }
  void DetermineDesiredState(corebottom::ValuePresenter* presenter) override { Present(presenter); }
  // A group is reached when a line acts on it; there is nothing of its own to make or remove.
  void UpdateReality() override {}
  void TearDown() override {}
  corebottom::Change DescribeChange(const corebottom::PlanQuestion&) override { return {}; }

 private:
  void Present(corebottom::ValuePresenter* presenter) {
    if (remote::Group* group = Evaluate()) presenter->Present(driverbottom::New<HostGroup>(loc_, group));
  }

  // Returns null on any failure, before the group is obtained, so no group is set up from
  // half-checked settings.
  remote::Group* Evaluate() {
    if (addresses_ == nullptr) return nullptr;  // reported when the line was resolved
    std::vector<std::string> addresses;
    if (!EvalAddresses(addresses)) return nullptr;
    remote::HostSettings settings;
    if (user_ != nullptr) {
      if (!EvalText(tools_, user_, "the user of Host " + name_, settings.user)) return nullptr;
      if (std::string bad = remote::CheckUser(settings.user); !bad.empty()) return Bad(user_, bad);
    }
    if (port_ != nullptr) {
      Value v = tools_->Storage()->Eval(port_);
      auto* stringer = v.As<driverbottom::Stringer>();
      // A port may be a text, a value with a text form or a plain value; all are brought to text
      // first so that one check covers them.
      std::string port = v.IsText() ? v.Text() : stringer != nullptr ? stringer->String() : utils::ValueText(v);
      char* end = nullptr;
      long n = port.empty() ? 0 : std::strtol(port.c_str(), &end, 10);
      // The empty test comes first because end is then still null. "22x" leaves end at the x and
      // is refused, as are "0" and "65536"; a number too large for a long comes back as the
      // largest long and fails the range too.
      if (port.empty() || *end != '\0' || n < 1 || n > 65535)
        return Bad(port_, "the port must be a number from 1 to 65535: " + port);
      settings.port = static_cast<int>(n);
    }
    if (!EvalFile(identity_, "identity", settings.identity) ||
        !EvalFile(knownHosts_, "known_hosts", settings.knownHosts))
      return nullptr;
    remote::Group* group = remote::ObtainGroup(name_, addresses, settings, &tools_->Options->Parallel);
    RunState::This().FleetStarted();  // the run ends the fleet with it
    return group;
  }

  // A text (addresses separated by white space or commas) or a list of texts.
  bool EvalAddresses(std::vector<std::string>& out) {
    Value v = tools_->Storage()->Eval(addresses_);
    std::vector<Value> items = v.IsList() ? v.List() : std::vector<Value>{v};
    for (const Value& item : items) {
      auto* stringer = item.As<driverbottom::Stringer>();
      if (!item.IsText() && stringer == nullptr) {
        tools_->Storage()->Errorf(addresses_->Loc(), "the addresses of Host %s must be texts", {name_});
        return false;
      }
      std::string text = item.IsText() ? item.Text() : stringer->String();
      // Commas become blanks so that the stream splits on both: "a1, b2" yields two words, with no
      // empty one for the doubled blank.
      for (char& c : text)
        if (c == ',') c = ' ';
      std::istringstream words(text);
      for (std::string a; words >> a;) {
        // Bad returns a null group, so comparing it with nullptr gives the false that this method
        // has to return.
        if (std::string bad = remote::CheckAddress(a); !bad.empty()) return Bad(addresses_, bad) != nullptr;
        // Listed twice, a machine would be worked on twice at once, racing itself for its locks.
        if (std::find(out.begin(), out.end(), a) != out.end())
          return Bad(addresses_, "the address " + a + " is listed twice") != nullptr;
        out.push_back(a);
      }
    }
    // Reached by an empty list as well as by a text of nothing but blanks and commas.
    if (out.empty()) {
      tools_->Storage()->Errorf(addresses_->Loc(), "Host %s has no addresses", {name_});
      return false;
    }
    return true;
  }

  // A property left out counts as success and leaves out as it was. A given path has to start with
  // a slash, so an empty text is refused too.
  bool EvalFile(driverbottom::Expr* expr, const char* what, std::string& out) {
    if (expr == nullptr) return true;
    if (!EvalText(tools_, expr, std::string("the ") + what + " of Host " + name_, out)) return false;
    if (out.empty() || out[0] != '/') {
      tools_->Storage()->Errorf(expr->Loc(), "the %s of Host %s must be an absolute path: %s", {what, name_, out});
      return false;
    }
    return true;
  }

  remote::Group* Bad(driverbottom::Expr* at, const std::string& why) {
    tools_->Storage()->Errorf(at->Loc(), "Host %s: %s", {name_, why});
    return nullptr;
  }

  driverbottom::Expr* addresses_;
  driverbottom::Expr* user_;
  driverbottom::Expr* port_;
  driverbottom::Expr* identity_;
  driverbottom::Expr* knownHosts_;
};

class hostKind : public corebottom::Blank {
 public:
  corebottom::FindCoin* Find(corebottom::Tools* tools, const Location* loc, corebottom::CoinId*,
                             const std::string& name, const corebottom::Properties&) override {
    tools->Reporter()->ReportAtf(loc, "Host %s: use ensure, not find", {name});
    return nullptr;
  }
  // Errors are reported here but the ensurable is made all the same. Without addresses its
  // Evaluate then gives up silently, so the complaint appears once.
  corebottom::Ensurable* Mint(corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id,
                              const std::string& name, const corebottom::Properties& properties,
                              corebottom::TearDown* teardown) override {
    CheckKnownProperties(tools, "Host", properties, {"addresses", "user", "port", "identity", "known_hosts"});
    if (FindProperty(properties, "addresses") == nullptr)
      tools->Reporter()->ReportAtf(loc, "Host %s needs an addresses property", {name});
    if (teardown != nullptr && teardown->Mode() != "preserve")
      tools->Reporter()->ReportAtf(loc, "Host %s: unknown teardown mode %s (a host is never torn down: use preserve)",
                                   {name, teardown->Mode()});
    return driverbottom::New<hostEnsurable>(tools, loc, id, name, properties);
  }
  std::string ShortDescription() override { return "Host"; }
};

}  // namespace

corebottom::Blank* NewHostKind() { return driverbottom::New<hostKind>(); }

}  // namespace local
