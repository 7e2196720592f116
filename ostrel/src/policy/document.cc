/*
 * Keeps a policy in memory as lists that grow in call order. A document's Item adds a statement
 * and returns it, and the caller then fills that statement through its adding methods. The getters
 * return copies of the lists, while the statements and principals in them are shared through
 * pointers. Values are stored as given, without merging or dropping duplicates.
 */
#include "policy/document.h"

namespace policy {

using driverbottom::Value;

namespace {

class principalItem : public corebottom::PolicyPrincipal {
 public:
  principalItem(std::string key, std::string value) : key_(std::move(key)), value_(std::move(value)) {}
  std::string Key() override { return key_; }
  std::string Value() override { return value_; }

 private:
  std::string key_;
  std::string value_;
};

class policyItem : public corebottom::PolicyEffect, public virtual driverbottom::Resolvable {
 public:
  explicit policyItem(std::string effect) : effect_(std::move(effect)) {}

  // The first use of a key creates its list and later uses append, so "k" with 1 and then 2 holds
  // {1, 2}.
  void AMore(const std::string& key, const Value& value) override { more_[key].push_back(value); }
  void Action(const std::string& action) override { actions_.push_back(action); }
  std::vector<std::string> Actions() override { return actions_; }
  std::string Effect() override { return effect_; }
  std::map<std::string, std::vector<Value>> More() override { return more_; }
  void Principal(corebottom::PolicyPrincipal* principal) override { principals_.push_back(principal); }
  std::vector<corebottom::PolicyPrincipal*> Principals() override { return principals_; }
  void Resource(const std::string& resource) override { resources_.push_back(resource); }
  std::vector<std::string> Resources() override { return resources_; }
  // The statement holds text and values rather than expressions, so there is nothing to resolve.
  driverbottom::BindingRequirement Resolve(driverbottom::Resolver&) override { return driverbottom::NO_VALUE; }

 private:
  std::string effect_;
  std::vector<std::string> actions_;
  std::vector<std::string> resources_;
  std::vector<corebottom::PolicyPrincipal*> principals_;
  std::map<std::string, std::vector<Value>> more_;
};

class policyDocument : public corebottom::PolicyDocument {
 public:
  explicit policyDocument(const driverbottom::Location* loc) : loc_(loc) {}

  // Each call makes a new statement, even for an effect already used: two calls with "Allow" give
  // two items. The returned pointer is the stored one, so what the caller adds later shows up
  // through Items().
  corebottom::PolicyEffect* Item(const std::string& effect) override {
    items_.push_back(driverbottom::New<policyItem>(effect));
    return items_.back();
  }
  std::vector<corebottom::PolicyEffect*> Items() override { return items_; }
  const driverbottom::Location* Loc() override { return loc_; }
  std::string ShortDescription() override { return "PolicyDocument[]"; }
  void DumpTo(driverbottom::IndentWriter& writer) override {
    writer.Intro("PolicyDocument[]");
    writer.AttrsWhere(this);
    writer.EndAttrs();
  }

 private:
  const driverbottom::Location* loc_;
  std::vector<corebottom::PolicyEffect*> items_;
};

}  // namespace

corebottom::PolicyDocument* NewPolicyDocument(const driverbottom::Location* loc) {
  return driverbottom::New<policyDocument>(loc);
}

corebottom::PolicyPrincipal* NewPrincipal(const std::string& key, const std::string& value) {
  return driverbottom::New<principalItem>(key, value);
}

}  // namespace policy
