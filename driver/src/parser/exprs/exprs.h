// The expression nodes the driver defines itself (lists, maps and their entries, references to
// names, the always-absent value) and the expression parser.
//
// Numbers and strings are tokens that are expressions already; operator applications are built
// by the functions registered under "function-defn". Nodes are made while a line is read and are
// not changed afterwards, except a VarReference, which its Resolve completes once.
#pragma once

#include <string>
#include <vector>

#include "morvel/driverbottom/coretools.h"

namespace exprs {

using driverbottom::BindingRequirement;
using driverbottom::Exprs;
using driverbottom::Location;

// A list of expressions. A list literal of the parser has no location; the list collector of
// property lines gives one.
class ListExpr : public driverbottom::List {
 public:
  ListExpr(const Location* loc, Exprs exprs) : loc_(loc), exprs_(std::move(exprs)) {}

  const Location* Loc() override { return loc_; }
  Exprs Members() override { return exprs_; }
  int Length() override { return static_cast<int>(exprs_.size()); }
  bool IsEmpty() override { return exprs_.empty(); }
  // Resolves every member; a list itself may always be bound.
  BindingRequirement Resolve(driverbottom::Resolver& resolver) override;
  // A new list of the members' values, each evaluated by the storage.
  driverbottom::Value Eval(driverbottom::RuntimeStorage& storage) override;
  std::string ShortDescription() override;
  std::string String() const override;
  void DumpTo(driverbottom::IndentWriter& writer) override;

 private:
  const Location* loc_;
  Exprs exprs_;
};

// A map from names to expressions, its pairs in the order they were added.
class MapExpr : public driverbottom::Map {
 public:
  MapExpr(const Location* loc, std::vector<driverbottom::MapEntry*> pairs) : loc_(loc), pairs_(std::move(pairs)) {}

  const Location* Loc() override { return loc_; }
  std::vector<driverbottom::MapEntry*> Members() override { return pairs_; }
  int Size() override { return static_cast<int>(pairs_.size()); }
  bool IsEmpty() override { return pairs_.empty(); }
  BindingRequirement Resolve(driverbottom::Resolver& resolver) override;
  // A map from each key's text to the value's value; a later pair replaces an earlier one.
  driverbottom::Value Eval(driverbottom::RuntimeStorage& storage) override;
  // "Map[n]", in the manner of a list's "List[n]".
  std::string ShortDescription() override;
  std::string String() const override;
  // Opens with the heading "Map".
  void DumpTo(driverbottom::IndentWriter& writer) override;

 private:
  const Location* loc_;
  std::vector<driverbottom::MapEntry*> pairs_;
};

// One entry of a map.
class MapPair : public driverbottom::MapEntry {
 public:
  MapPair(const Location* loc, driverbottom::Identifier* key, driverbottom::Expr* value)
      : loc_(loc), key_(key), value_(value) {}

  const Location* Loc() override { return loc_; }
  driverbottom::Identifier* Key() override { return key_; }
  driverbottom::Expr* Value() override { return value_; }
  std::string ShortDescription() override;
  void DumpTo(driverbottom::IndentWriter& writer) override;

 private:
  const Location* loc_;
  driverbottom::Identifier* key_;
  driverbottom::Expr* value_;
};

// A use of a name. Made with only the scope and the name; Resolve finds what the name stands
// for: a variable (a Holder, read from the storage at every Eval) or a plain definition.
class VarReference : public driverbottom::Var {
 public:
  VarReference(driverbottom::Scope* scope, driverbottom::Identifier* id) : scope_(scope), id_(id) {}

  driverbottom::Identifier* Named() override { return id_; }
  const Location* Loc() override { return id_->Loc(); }
  BindingRequirement Resolve(driverbottom::Resolver& resolver) override;
  driverbottom::Value Eval(driverbottom::RuntimeStorage& storage) override;
  // The variable; asking an unresolved reference stops the program.
  driverbottom::Holder* Binding() override;
  std::string ShortDescription() override;
  std::string String() const override;
  void DumpTo(driverbottom::IndentWriter& writer) override;

  driverbottom::Scope* InScope() const { return scope_; }
  bool IsValue() const { return isValue_; }
  driverbottom::Describable* ResolvedValue() const { return value_; }

 private:
  std::string locText() const;

  driverbottom::Scope* scope_;
  driverbottom::Identifier* id_;
  bool isValue_ = false;
  driverbottom::Describable* value_ = nullptr;
  driverbottom::Holder* actualVar_ = nullptr;
};

// An expression whose value is always absent. Every method on it answers another AlwaysNil.
class AlwaysNil : public driverbottom::Expr, public driverbottom::HasMethods {
 public:
  explicit AlwaysNil(const Location* loc) : loc_(loc) {}

  const Location* Loc() override { return loc_; }
  BindingRequirement Resolve(driverbottom::Resolver&) override { return driverbottom::MAY_BE_BOUND; }
  driverbottom::Value Eval(driverbottom::RuntimeStorage&) override { return {}; }
  std::string ShortDescription() override { return "AlwaysNil[]"; }
  std::string String() const override { return ""; }
  void DumpTo(driverbottom::IndentWriter& writer) override;
  driverbottom::Method* ObtainMethod(const std::string& name) override;

 private:
  const Location* loc_;
};

ListExpr* NewListExpr(const Location* loc, Exprs exprs);
MapExpr* NewMapExpr(const Location* loc, std::vector<driverbottom::MapEntry*> pairs);
MapPair* NewMapPair(const Location* loc, driverbottom::Identifier* key, driverbottom::Expr* value);
VarReference* NewVarReference(driverbottom::Scope* fromScope, driverbottom::Identifier* id);
// The same as NewVarReference.
VarReference* VarRefer(driverbottom::Scope* fromScope, driverbottom::Identifier* id);
AlwaysNil* NewAlwaysNil(const Location* loc);

// The expression parser over the tools' registry (functions under "function-defn") and
// reporter. It keeps no state between calls.
driverbottom::ExprParser* NewExprParser(driverbottom::CoreTools& tools);

}  // namespace exprs
