// The symbol repository: the top-level forms in the order they were attached, and the tree of
// scopes, following the indentation of the scripts, that maps names to definitions.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "morvel/driverbottom/coretools.h"

namespace repo {

class SimpleRepository;

class RepoScope : public driverbottom::Scope {
 public:
  RepoScope(SimpleRepository* repo, RepoScope* parent, std::string name);

  driverbottom::Describable* FindDefinition(const driverbottom::SymbolName& name) override;
  driverbottom::Error IntroduceSymbol(const driverbottom::SymbolName& who, driverbottom::Describable* is) override;
  void MakeName(const driverbottom::SymbolName& name) override;
  driverbottom::SymbolName Name() override { return *name_; }
  void Traverse(driverbottom::RepositoryTraverser& traverser) override;

  RepoScope* Parent() const { return parent_; }
  // The scopes nested in this one, in the order they were made.
  std::vector<RepoScope*> Inners() const;

 private:
  friend class SimpleRepository;
  struct Entry {
    driverbottom::SymbolName name;
    driverbottom::Describable* definition;
  };
  // Definitions in the order they were introduced (traversals visit them in that order), with
  // an open-addressing index by name: slot values are entry positions + 1, 0 is free, and the
  // slots are kept at most half full.
  struct Symbols {
    std::vector<Entry> entries;
    std::vector<uint32_t> slots;
    // The entry named name, or null.
    Entry* Find(const driverbottom::SymbolName& name);
    void Add(const driverbottom::SymbolName& name, driverbottom::Describable* definition);
  };

  // Every script line gets a scope and most never hold a symbol, so a scope is small: its
  // symbols are made on the first introduction, and a fresh scope shares one "undefined" name.
  SimpleRepository* repo_;
  const std::string* name_;
  Symbols* symbols_ = nullptr;
  RepoScope* parent_;
  RepoScope* firstInner_ = nullptr;
  RepoScope* lastInner_ = nullptr;
  RepoScope* nextSibling_ = nullptr;
};

class SimpleRepository : public driverbottom::Repository {
 public:
  SimpleRepository();

  void AddSymbolListener(driverbottom::SymbolListener* listener) override;
  driverbottom::Scope* AtLevel(int level) override;
  driverbottom::Scope* CurrentScope() override;
  driverbottom::TopLevelForm* FindTop(const driverbottom::SymbolName& name) override;
  driverbottom::Describable* GetDefinition(const driverbottom::SymbolName& name) override;
  void ReadingFile(const std::string& name) override;
  bool ResolveAll(driverbottom::CoreTools& tools) override;
  void TopLevel(driverbottom::TopLevelForm* form) override;
  driverbottom::Scope* TopScope() override { return stack_.front(); }
  void Traverse(driverbottom::RepositoryTraverser& traverser) override;

 private:
  friend class RepoScope;
  std::vector<driverbottom::SymbolListener*> symbolLsnrs_;
  std::unordered_map<driverbottom::SymbolName, driverbottom::Describable*> symbols_;  // nothing fills it
  std::vector<driverbottom::TopLevelForm*> tops_;
  std::vector<RepoScope*> stack_;
};

driverbottom::Repository* NewRepository();

// The resolver handed to each top-level form during the resolution pass.
class Searcher : public driverbottom::Resolver {
 public:
  Searcher(driverbottom::Repository* repo, driverbottom::Recall* recall, errorsink::ErrorRepI* reporter)
      : repo_(repo), recall_(recall), reporter_(reporter) {}
  void ErrorAtf(const driverbottom::Location* location, std::string_view format, const utils::Args& args = {}) override;
  driverbottom::Value Resolve(driverbottom::Scope* scope, driverbottom::Identifier* name) override;

 private:
  [[maybe_unused]] driverbottom::Repository* repo_;
  driverbottom::Recall* recall_;
  errorsink::ErrorRepI* reporter_;
};

}  // namespace repo
