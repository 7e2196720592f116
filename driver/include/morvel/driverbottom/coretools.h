// CoreTools: the record of the driver's services. One per process, owned by the driver and
// handed by reference to every part and, through Driver::ObtainCoreTools, to every module.
#pragma once

#include <string>
#include <unordered_map>

#include "morvel/driverbottom/contracts.h"
#include "morvel/errorsink/errorsink.h"

namespace driverbottom {

class CoreTools : public virtual Object {
 public:
  errorsink::ErrorRepI* Reporter = nullptr;
  driverbottom::RegisterI* Register = nullptr;
  driverbottom::Recall* Recall = nullptr;
  driverbottom::Resolver* Resolver = nullptr;  // never set by the driver
  driverbottom::Repository* Repository = nullptr;
  driverbottom::RuntimeStorage* Storage = nullptr;
  driverbottom::ExprParser* Parser = nullptr;  // installed afresh for every file read

  // Stops the program with "duplicate <name>" if a present value is stored under name.
  void StoreOther(const std::string& name, const driverbottom::Value& tools);
  driverbottom::Value RetrieveOther(const std::string& name) const;

 private:
  std::unordered_map<std::string, driverbottom::Value> others_;
};

// Where a main handler may store an integer: the program's exit status for a run that did not
// fail (a failed run always ends with 1).
inline constexpr const char* EXIT_STATUS_KEY = "exit-status";

// registry must offer both RegisterI and Recall.
CoreTools* NewTools(errorsink::ErrorRepI* reporter, RegisterI* registry, Repository* repo, RuntimeStorage* storage);

}  // namespace driverbottom
