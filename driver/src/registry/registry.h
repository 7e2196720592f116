// The extension-point registry: named tables of implementations that the driver and modules
// declare and fill, and named driver objects that an outside party (a test harness) provides.
// Declaring a point twice, using an undeclared point and registering a name twice are contract
// violations and stop the program.
#pragma once

#include <string>
#include <unordered_map>

#include "morvel/driverbottom/coretools.h"
#include "registry/known_names.h"

namespace registry {

class Registry : public driverbottom::RegisterI, public driverbottom::Recall, public KnownNames {
 public:
  void ExtensionPoint(const std::string& name) override;
  void ProvideDriver(const std::string& name, const driverbottom::Value& value) override;
  void Register(const std::string& point, const std::string& name, const driverbottom::Value& value) override;

  driverbottom::Value Find(const std::string& point, const std::string& name) override;
  // The provided object, replaced on the first request by what its InitMe answers (InitMe runs
  // at most once per name); absent if nothing was provided under name.
  driverbottom::Value ObtainDriver(const std::string& name) override;
  // The names registered in point with a value.
  std::vector<std::string> NamesIn(const std::string& point) override;

  // Gives the registry the tools, whose storage initialises provided drivers.
  void BindTools(driverbottom::CoreTools* tools) { tools_ = tools; }

 private:
  using Table = std::unordered_map<std::string, driverbottom::Value>;
  // The table of a declared point (null when there is none); the point asked last is
  // remembered, since the reader asks the same one for token after token.
  Table* pointTable(const std::string& point);

  std::unordered_map<std::string, Table> points_;  // tables never move once made
  std::string lastPoint_;
  Table* lastTable_ = nullptr;
  Table drivers_;
  Table initDrivers_;
  driverbottom::CoreTools* tools_ = nullptr;
};

Registry* NewRegistry();

}  // namespace registry
