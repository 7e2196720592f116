/*
 * Keeps named tables of values by extension point, and a separate set of provided drivers that are
 * initialised on request. A point must be declared before Register or Find uses it, while NamesIn
 * accepts an undeclared one. ObtainDriver needs BindTools first if the driver has an InitMe.
 */
#include "registry/registry.h"

#include "morvel/utils/log.h"

namespace registry {

void Registry::ExtensionPoint(const std::string& name) {
  if (points_.contains(name)) utils::Stop("duplicate extension point " + name);
  // Indexing creates the empty table, which is what declares the point.
  points_[name];
}

void Registry::Register(const std::string& point, const std::string& name, const driverbottom::Value& value) {
  auto table = points_.find(point);
  if (table == points_.end()) utils::Stop("there is no extension point " + point);
  auto found = table->second.find(name);
  // An absent value does not count as a registration, so a later Register may fill it.
  if (found != table->second.end() && !found->second.IsAbsent()) {
    utils::Stop("duplicate registration of " + point + ": " + name);
  }
  table->second[name] = value;
}

void Registry::ProvideDriver(const std::string& name, const driverbottom::Value& value) { drivers_[name] = value; }

// The remembered pointer stays good because an unordered_map keeps its elements in place when it
// grows, and no point is erased. A miss is not remembered, so a point declared later is found.
Registry::Table* Registry::pointTable(const std::string& point) {
  if (lastTable_ != nullptr && point == lastPoint_) return lastTable_;
  auto table = points_.find(point);
  if (table == points_.end()) return nullptr;
  lastPoint_ = point;
  lastTable_ = &table->second;
  return lastTable_;
}

driverbottom::Value Registry::Find(const std::string& point, const std::string& name) {
  Table* table = pointTable(point);
  if (table == nullptr) utils::Stop("there is no extension point " + point);
  auto found = table->find(name);
  return found == table->end() ? driverbottom::Value() : found->second;
}

// Searches points_ directly and leaves the remembered point alone.
std::vector<std::string> Registry::NamesIn(const std::string& point) {
  std::vector<std::string> names;
  auto table = points_.find(point);
  if (table == points_.end()) return names;
  for (const auto& [name, value] : table->second)
    if (!value.IsAbsent()) names.push_back(name);
  return names;
}

driverbottom::Value Registry::ObtainDriver(const std::string& name) {
  auto done = initDrivers_.find(name);
  if (done != initDrivers_.end() && !done->second.IsAbsent()) return done->second;
  auto provided = drivers_.find(name);
  // Nothing is recorded here, so a driver provided later can still be obtained.
  if (provided == drivers_.end() || provided->second.IsAbsent()) return {};
  driverbottom::Value value = provided->second;
  if (auto* init = value.As<driverbottom::InitMeI>()) {
    if (tools_ == nullptr || tools_->Storage == nullptr) {
      utils::Stop("cannot initialise driver " + name + ": the registry has no runtime storage");
    }
    value = init->InitMe(*tools_->Storage);
  }
  // Results are kept apart from drivers_, so providing the name again does not replace an object
  // already handed out.
  initDrivers_[name] = value;
  return value;
}

Registry* NewRegistry() { return driverbottom::New<Registry>(); }

}  // namespace registry
