// The core module's shared Tools record, the phase contracts that
// actions implement, the resource-kind contracts that other modules implement and register
// under "blank", and the value contracts of the file and policy verbs.
//
// Contracts are abstract classes (operations in their fixed order) deriving virtually from
// driverbottom::Object; the core module asks which ones an object implements with dynamic_cast.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "morvel/driverbottom/driverbottom.h"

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
