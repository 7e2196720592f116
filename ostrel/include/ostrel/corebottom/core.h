// The core module's shared Tools record, the phase contracts that
// actions implement, the resource-kind contracts that other modules implement and register
// under "blank", and the value contracts of the file and policy verbs.
//
// Contracts are abstract classes (operations in their fixed order) deriving virtually from
// driverbottom::Object; the core module asks which ones an object implements with dynamic_cast.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "morvel/driverbottom/driverbottom.h"
#include "morvel/utils/format.h"
#include "morvel/utils/log.h"

namespace corebottom {

using driverbottom::Describable;
using driverbottom::Expr;
using driverbottom::Identifier;
using driverbottom::IndentWriter;
using driverbottom::Location;
using driverbottom::Resolvable;
using driverbottom::Value;

constexpr int RESOLVE_MODE = 0;
constexpr int DETERMINE_INITIAL_MODE = 1;
constexpr int DETERMINE_DESIRED_MODE = 2;
constexpr int UPDATE_REALITY_MODE = 3;
constexpr int TEARDOWN_MODE = 4;

struct Options {
  bool TearDown = false;  // "--teardown": tear down instead of updating reality
  bool Destroy = false;   // "--destroy": actions marked "destroy" are torn down
  bool Plan = false;      // "--plan": stop after mode 2 and print what would change
  bool Json = false;      // "--json": with --plan or --check, the plan as one JSON document
  bool Check = false;     // "--check": a plan whose exit status says whether anything would change
  bool Verbose = false;   // "--verbose": a plan also lists the actions that would change nothing
  int Parallel = 0;       // "--parallel N": how many remote hosts are worked on at once (0: not given)
  bool Diff = false;      // "--diff": with --plan or --check, a plan shows how file contents would change
  bool Rollback = false;  // "--rollback": the releases of the targets switch back to the one before
  // "--limit PATTERN[,PATTERN...]": every group of machines keeps only those whose name or
  // address matches one of these globs (fnmatch); empty: every machine.
  std::vector<std::string> Limit;
};

// The module's shared record: the driver's CoreTools plus the module's Options. One per
// driver, stored in CoreTools under "ostrel".
class Tools : public virtual driverbottom::Object {
 public:
  Tools(driverbottom::CoreTools* core, corebottom::Options* options) : Core(core), Options(options) {}

  driverbottom::CoreTools* Core;
  corebottom::Options* Options;

  errorsink::ErrorRepI* Reporter() const { return Core->Reporter; }
  driverbottom::RegisterI* Register() const { return Core->Register; }
  driverbottom::Recall* Recall() const { return Core->Recall; }
  driverbottom::Resolver* Resolver() const { return Core->Resolver; }
  driverbottom::Repository* Repository() const { return Core->Repository; }
  driverbottom::RuntimeStorage* Storage() const { return Core->Storage; }
  driverbottom::ExprParser* Parser() const { return Core->Parser; }
  void StoreOther(const std::string& name, const Value& value) { Core->StoreOther(name, value); }
  Value RetrieveOther(const std::string& name) const { return Core->RetrieveOther(name); }
};

// The patterns of --limit that kept a machine: a module that makes groups of machines notes
// each pattern that matched one of a group's machines when it makes the group (in the initial
// mode, at the latest). Kept in CoreTools under "ostrel.limit"; made on the first call.
class LimitRecord : public virtual driverbottom::Object {
 public:
  void Matched(const std::string& pattern) { matched_.insert(pattern); }
  bool WasMatched(const std::string& pattern) const { return matched_.count(pattern) > 0; }

 private:
  std::set<std::string> matched_;
};

inline LimitRecord* LimitRecordOf(driverbottom::CoreTools& core) {
  driverbottom::Value kept = core.RetrieveOther("ostrel.limit");
  if (auto* record = kept.As<LimitRecord>()) return record;
  auto* record = driverbottom::New<LimitRecord>();
  core.StoreOther("ostrel.limit", record);
  return record;
}

// Called once the initial state of the targets being deployed is known (every group of
// machines of the run so far is made), before the desired state: stops the program (status 2)
// with a message naming the first pattern of --limit that no machine of the run's groups
// matched, before a plan is made and before anything changes. Nothing is checked when errors
// were reported: the run fails on them instead.
inline void StopOnUnmatchedLimit(Tools* tools) {
  // A line that failed may be the one that would have made the group; its report stands, and
  // the run ends with "errors building model" after the desired state, changing nothing.
  if (tools->Reporter()->HasErrors()) return;
  const LimitRecord* record = LimitRecordOf(*tools->Core);
  for (const std::string& pattern : tools->Options->Limit)
    if (!record->WasMatched(pattern))
      utils::Stop(utils::Sprintf("--limit %s: no machine of the run's groups matches this pattern", {pattern}));
}

// Whether a loaded module acts on --rollback: the module whose kind switches releases back
// calls HandlesRollback when it registers. Without one, a rollback is refused before the
// scripts are read (it would otherwise run as an ordinary deployment).
inline void HandlesRollback(driverbottom::CoreTools& core) { core.StoreOther("ostrel.rollback", 1); }
inline bool RollbackHandled(driverbottom::CoreTools& core) { return !core.RetrieveOther("ostrel.rollback").IsAbsent(); }

// Makes the shared record and stores it under "ostrel"; stops the program with
// "NewTools called with ostrel already bound" if one is there already.
Tools* NewTools(driverbottom::CoreTools& core, Options* options);

// An object identity: a variable no script names. The runtime storage makes them; every
// CoinId is a Holder.
using CoinId = driverbottom::ResolvableHolder;

// The properties an ensure, find or coin line collected from its nested property lines
// (except "name"), in the order they were written.
struct Property {
  Identifier* Name;
  Expr* Value;
};
using Properties = std::vector<Property>;

// ---- Phase contracts ------------------------------------------------------------------------

class ValuePresenter : public virtual driverbottom::Object {
 public:
  virtual void NotFound() = 0;
  virtual void Present(const Value& value) = 0;
  virtual void WantDestruction(const Location* location) = 0;
};

class Action : public virtual Describable, public virtual Resolvable {};

class Target : public virtual Action, public virtual driverbottom::Stringer {
 public:
  virtual void DetermineDesiredState() = 0;
  virtual void DetermineInitialState() = 0;
  virtual void TearDown() = 0;
  virtual void UpdateReality() = 0;
};

class Findable : public virtual Action {
 public:
  virtual void DetermineInitialState(ValuePresenter* presenter) = 0;
};

class ModelBuilder : public virtual Findable {
 public:
  virtual void DetermineDesiredState(ValuePresenter* presenter) = 0;
};

class MemoryBuilder : public virtual Action {
 public:
  virtual void Create(ValuePresenter* presenter) = 0;
};

class RealityShifter : public virtual ModelBuilder {
 public:
  virtual bool ShouldDestroy() = 0;
  virtual void TearDown() = 0;
  virtual void UpdateReality() = 0;
};

// What --rollback acts on. A kind whose update switches back under --rollback (a release)
// marks its ensurable RollsBack; the ensure action of such an ensurable answers InRollback. With
// --rollback the last phase calls UpdateReality on those actions alone, and a plan asks those
// alone: every other line of the target is left as it is (nothing written, no source read).
class RollsBack : public virtual driverbottom::Object {};
class TakesPartInRollback : public virtual driverbottom::Object {
 public:
  virtual bool InRollback() = 0;
};

class CoinProvider : public virtual driverbottom::Object {
 public:
  virtual corebottom::CoinId* CoinId() = 0;
};

// ---- Resource-kind contracts ----------------------------------------------------------------

class TearDown : public virtual driverbottom::Object {
 public:
  virtual std::string Mode() = 0;
};

class Ensurable : public virtual Describable {
 public:
  virtual corebottom::CoinId* CoinId() = 0;
  virtual void DetermineDesiredState(ValuePresenter* presenter) = 0;
  virtual void DetermineInitialState(ValuePresenter* presenter) = 0;
  virtual void TearDown() = 0;
  virtual void UpdateReality() = 0;
};

class FindCoin : public virtual Describable {
 public:
  virtual corebottom::CoinId* CoinId() = 0;
  virtual void DetermineInitialState(ValuePresenter* presenter) = 0;
};

class MemoryCoinCreator : public virtual Describable {
 public:
  virtual corebottom::CoinId* CoinId() = 0;
  virtual void Create(ValuePresenter* presenter) = 0;
};

class Blank : public virtual driverbottom::Object {
 public:
  virtual FindCoin* Find(Tools* tools, const Location* location, corebottom::CoinId* id, const std::string& name,
                         const Properties& properties) = 0;
  virtual Ensurable* Mint(Tools* tools, const Location* location, corebottom::CoinId* id, const std::string& name,
                          const Properties& properties, corebottom::TearDown* teardown) = 0;
  virtual std::string ShortDescription() = 0;
};

class MemoryCoin : public virtual driverbottom::Object {
 public:
  virtual MemoryCoinCreator* Mint(Tools* tools, const Location* location, corebottom::CoinId* id,
                                  const std::string& name, const Properties& properties) = 0;
  virtual std::string ShortDescription() = 0;
};

}  // namespace corebottom
