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
  // The names defined in this scope and the scopes around it, innermost first.
  std::vector<std::string> VisibleNames() const;
  // The scopes nested in this one, in the order they were made.
  std::vector<RepoScope*> Inners() const;

 private:
  friend class SimpleRepository;
  struct Entry {
    driverbottom::SymbolName name;
    driverbottom::Describable* definition;
  };
  // The entries of a scope in the order they were introduced, in chunks that never move once
  // full: the first grows as a vector does, up to kChunk entries; every later one is made
  // with room for kChunk. A scope of many names (a target's) thus holds at most one chunk it
  // does not use, and never a second copy of its entries while it grows.
  class Entries {
   public:
    size_t size() const { return more_.empty() ? first_.size() : more_.size() * kChunk + more_.back().size(); }
    Entry& operator[](size_t i) { return i < kChunk ? first_[i] : more_[i / kChunk - 1][i % kChunk]; }
    void push_back(Entry entry) {
      if (first_.size() < kChunk) {
        first_.push_back(std::move(entry));
        return;
      }
      if (more_.empty() || more_.back().size() == kChunk) more_.emplace_back().reserve(kChunk);
      more_.back().push_back(std::move(entry));
    }

   private:
    static constexpr size_t kChunk = 256;
    std::vector<Entry> first_;
    std::vector<std::vector<Entry>> more_;  // full but for the last
  };
  // Definitions in the order they were introduced (traversals visit them in that order), with
  // an open-addressing index by name: slot values are entry positions + 1, 0 is free, and the
  // slots are kept at most half full.
  struct Symbols {
    Entries entries;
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
  RepoScope* firstInner_ = nullptr;  // the scopes nested in this one, chained by nextSibling_;
  RepoScope* nextSibling_ = nullptr;  // the last is known while this scope is open (stack_)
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
  driverbottom::Scope* TopScope() override { return stack_.front().scope; }
  void Traverse(driverbottom::RepositoryTraverser& traverser) override;

  // Whether one more hint may be logged for an unresolved name: the first kHints of a run get
  // one (each may search every name of the scripts), the rest only their report.
  bool TakeHint() { return hintsGiven_ < kHints && ++hintsGiven_ > 0; }
  static constexpr int kHints = 20;

 private:
  friend class RepoScope;
  std::vector<driverbottom::SymbolListener*> symbolLsnrs_;
  std::unordered_map<driverbottom::SymbolName, driverbottom::Describable*> symbols_;  // nothing fills it
  std::vector<driverbottom::TopLevelForm*> tops_;
  int hintsGiven_ = 0;
  // The open scopes, outermost first, each with the last scope nested in it so far: only an
  // open scope gets new inner scopes, so a scope needs no field for its last one.
  struct Open {
    RepoScope* scope;
    RepoScope* lastInner = nullptr;
  };
  std::vector<Open> stack_;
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
  // Where name is defined in a scope that the use cannot see, for the hint; empty when nowhere.
  std::string definedElsewhere(const std::string& name);

  driverbottom::Repository* repo_;
  driverbottom::Recall* recall_;
  errorsink::ErrorRepI* reporter_;
};

}  // namespace repo
