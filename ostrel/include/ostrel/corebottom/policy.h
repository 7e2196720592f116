// The value contracts of the policy verbs.
#pragma once

#include <map>

#include "ostrel/corebottom/core.h"

namespace corebottom {

// ---- Policy contracts -----------------------------------------------------------------------

class PolicyPrincipal : public virtual driverbottom::Object {
 public:
  virtual std::string Key() = 0;
  virtual std::string Value() = 0;
};

class PolicyEffect : public virtual driverbottom::Object {
 public:
  virtual void AMore(const std::string& key, const driverbottom::Value& value) = 0;
  virtual void Action(const std::string& action) = 0;
  virtual std::vector<std::string> Actions() = 0;
  virtual std::string Effect() = 0;
  virtual std::map<std::string, std::vector<driverbottom::Value>> More() = 0;
  virtual void Principal(PolicyPrincipal* principal) = 0;
  virtual std::vector<PolicyPrincipal*> Principals() = 0;
  virtual void Resource(const std::string& resource) = 0;
  virtual std::vector<std::string> Resources() = 0;
};

class PolicyDocument : public virtual Describable {
 public:
  virtual PolicyEffect* Item(const std::string& effect) = 0;
  virtual std::vector<PolicyEffect*> Items() = 0;
};

class PolicyRuleAction : public virtual Describable, public virtual Resolvable {
 public:
  virtual void ApplyTo(PolicyDocument* document) = 0;
};

class UpdatePolicyAllowAction : public virtual Describable, public virtual Resolvable {
 public:
  virtual void ApplyTo(PolicyEffect* effect) = 0;
};

// The statements collected under a resource property ("PolicyStatements"). It is the
// property's value expression: Eval answers the list itself, and the module that owns the
// resource applies it to a document of its own.
class PolicyActionList : public virtual Expr {
 public:
  virtual void Add(PolicyRuleAction* rule) = 0;
  virtual void ApplyTo(PolicyDocument* document) = 0;
};

class PolicyAttacher : public virtual driverbottom::Object {
 public:
  virtual void Attach(PolicyDocument* document) = 0;
};

}  // namespace corebottom
