/*
 * Stores a script's symbols in a tree of nested scopes. AtLevel keeps a stack of open scopes and
 * hangs each new one under the scope its indentation level selects. IntroduceSymbol enters a name
 * in one scope and tells the repository's listeners, FindDefinition searches outwards through the
 * parents, and Traverse walks inwards through definitions that have scopes of their own. The
 * repository also keeps the top-level forms in the order they were added.
 */
#include "repo/repo.h"

#include <functional>

#include "morvel/utils/log.h"

namespace repo {

using driverbottom::Describable;
using driverbottom::Error;
using driverbottom::SymbolName;

namespace {

// One string shared by the scopes not yet named, so they need no allocation of their own.
const std::string* const kUndefined = new std::string("undefined");

}  // namespace

RepoScope::RepoScope(SimpleRepository* repo, RepoScope* parent, std::string name)
    : repo_(repo),
      name_(name == *kUndefined ? kUndefined : driverbottom::New<std::string>(std::move(name))),
      parent_(parent) {}

// Hash lookup with linear probing. A slot holds an entry's index plus one, and 0 means free, which
// ends the search. Add keeps at least half the slots free, so the loop must end. The mask works
// because the slot count is a power of two.
RepoScope::Entry* RepoScope::Symbols::Find(const SymbolName& name) {
  // Without this check the mask would wrap round and the loop would read slots that do not exist.
  if (slots.empty()) return nullptr;
  const size_t mask = slots.size() - 1;
  for (size_t i = std::hash<SymbolName>()(name) & mask;; i = (i + 1) & mask) {
    if (slots[i] == 0) return nullptr;
    Entry& entry = entries[slots[i] - 1];
    if (entry.name == name) return &entry;
  }
}

// The caller must have checked that the name is not there yet; Add does not look for duplicates.
// Entries stay in order of introduction, and the slots only index them.
void RepoScope::Symbols::Add(const SymbolName& name, Describable* definition) {
  entries.push_back({name, definition});
  // Grows when more than half full: the first entry makes 8 slots, the fifth (10 > 8) makes 16,
  // the ninth 32. The rebuild covers the entry just pushed, hence the early return.
  if (entries.size() * 2 > slots.size()) {
    slots.assign(slots.empty() ? 8 : slots.size() * 2, 0);
    for (uint32_t k = 0; k < entries.size(); k++) {
      size_t i = std::hash<SymbolName>()(entries[k].name) & (slots.size() - 1);
      while (slots[i] != 0) i = (i + 1) & (slots.size() - 1);
      slots[i] = k + 1;
    }
    return;
  }
  size_t i = std::hash<SymbolName>()(name) & (slots.size() - 1);
  while (slots[i] != 0) i = (i + 1) & (slots.size() - 1);
  slots[i] = static_cast<uint32_t>(entries.size());
}

std::vector<RepoScope*> RepoScope::Inners() const {
  std::vector<RepoScope*> inners;
  for (RepoScope* inner = firstInner_; inner != nullptr; inner = inner->nextSibling_) inners.push_back(inner);
  return inners;
}

// The nearest scope holding the name decides, so an inner definition hides an outer one. An entry
// with a null definition also ends the search, and the answer is then null.
Describable* RepoScope::FindDefinition(const SymbolName& name) {
  for (RepoScope* scope = this; scope != nullptr; scope = scope->parent_) {
    // The symbol table is made with the first symbol, so a scope without names has none.
    if (scope->symbols_ == nullptr) continue;
    if (Entry* found = scope->symbols_->Find(name)) return found->definition;
  }
  return nullptr;
}

// Lists the innermost scope's names first and skips those without a definition. A name defined in
// several of these scopes appears once for each.
std::vector<std::string> RepoScope::VisibleNames() const {
  std::vector<std::string> names;
  for (const RepoScope* scope = this; scope != nullptr; scope = scope->parent_) {
    if (scope->symbols_ == nullptr) continue;
    for (size_t i = 0; i < scope->symbols_->entries.size(); i++)
      if (scope->symbols_->entries[i].definition != nullptr) names.push_back(scope->symbols_->entries[i].name);
  }
  return names;
}

// Duplicates are checked in this scope alone, so a name may be defined again in an inner scope. A
// duplicate is logged and returned as an error, the first definition stays, and listeners are not
// told.
Error RepoScope::IntroduceSymbol(const SymbolName& who, Describable* is) {
  if (symbols_ == nullptr) symbols_ = driverbottom::New<Symbols>();
  Entry* found = symbols_->Find(who);
  if (found != nullptr && found->definition != nullptr) {
    Error err = utils::Errorf("duplicate definition of %s", {who});
    utils::Log(err.Text());
    return err;
  }
  if (found != nullptr) {
    // A name entered earlier without a definition is filled in place and keeps its position in the
    // order.
    found->definition = is;
  } else {
    symbols_->Add(who, is);
  }
  // Listeners run after the symbol is stored, so a lookup from a listener finds it.
  for (driverbottom::SymbolListener* listener : repo_->symbolLsnrs_) listener->Symbol(this, who, is);
  return Error();
}

// A scope can be named once. The parent's name is copied in at this moment, so parents must be
// named first: under the top scope "{}", a becomes "{}:{a}", and b within it "{}:{a}:{b}".
void RepoScope::MakeName(const SymbolName& name) {
  if (*name_ != "undefined") utils::StopThroughLoggerf("changing scope name from %s to %s\n", {*name_, name});
  name_ = driverbottom::New<std::string>(
      utils::Sprintf("%s:{%s}", {parent_ != nullptr ? *parent_->name_ : std::string(), name}));
}

void RepoScope::Traverse(driverbottom::RepositoryTraverser& traverser) {
  // Depth first, without recursion: each frame is a scope and the next entry to visit in it.
  std::vector<std::pair<RepoScope*, size_t>> frames{{this, 0}};
  while (!frames.empty()) {
    auto& [scope, next] = frames.back();
    if (scope->symbols_ == nullptr || next >= scope->symbols_->entries.size()) {
      frames.pop_back();
      continue;
    }
    // The position is advanced before anything is pushed, since pushing a frame may move the
    // vector and leave scope and next dangling. The entry is a copy, so it does not depend on the
    // table during the visit.
    const Entry entry = scope->symbols_->entries[next++];
    RepoScope* owner = scope;
    traverser.Visit(entry.name, entry.definition);
    auto* hasScope = driverbottom::Cast<driverbottom::HasScope>(entry.definition);
    if (hasScope == nullptr) continue;
    driverbottom::Scope* inner = hasScope->Scope();
    // A definition whose scope is the one that holds it would be walked without end.
    if (inner == owner) utils::Stop("not actually nested");
    if (auto* repoScope = driverbottom::Cast<RepoScope>(inner)) {
      frames.emplace_back(repoScope, 0);
    } else if (inner != nullptr) {
      // Another kind of Scope walks itself with its own Traverse.
      inner->Traverse(traverser);
    }
  }
}

// The bottom of the stack is the top scope; AtLevel keeps at least this one element, so the stack
// is never empty.
SimpleRepository::SimpleRepository() { stack_.push_back(Open{driverbottom::New<RepoScope>(this, nullptr, "{}")}); }

void SimpleRepository::AddSymbolListener(driverbottom::SymbolListener* listener) { symbolLsnrs_.push_back(listener); }

driverbottom::Scope* SimpleRepository::AtLevel(int level) {
  // A level deeper than the stack allows (a line indented deeper than the lines before it can
  // nest) nests under the deepest open scope; dropped scopes are never reused.
  size_t keep = level < 0 ? 1 : static_cast<size_t>(level) + 1;
  // Level 0 keeps the top scope alone, level 1 keeps one more. For levels 0, 1, 1 the third call
  // cuts the stack back to two, making its scope a sibling of the second. The size test stops
  // resize from adding empty elements.
  if (keep < stack_.size()) stack_.resize(keep);
  Open& parent = stack_.back();
  auto* scope = driverbottom::New<RepoScope>(this, parent.scope, "undefined");
  (parent.lastInner == nullptr ? parent.scope->firstInner_ : parent.lastInner->nextSibling_) = scope;
  // Remembering the last child lets the next sibling be linked without walking the list, and keeps
  // Inners in creation order.
  parent.lastInner = scope;
  stack_.push_back(Open{scope});
  return scope;
}

// The last scope on the stack is the one AtLevel just opened for what nests below; the one under
// it is where that line itself belongs. Before any AtLevel call this is the top scope.
driverbottom::Scope* SimpleRepository::CurrentScope() {
  return stack_.size() >= 2 ? stack_[stack_.size() - 2].scope : stack_.front().scope;
}

// Searches in the order the forms were added, so the first of several with the same name is
// returned.
driverbottom::TopLevelForm* SimpleRepository::FindTop(const SymbolName& name) {
  for (driverbottom::TopLevelForm* form : tops_)
    if (form->Name() == name) return form;
  return nullptr;
}

Describable* SimpleRepository::GetDefinition(const SymbolName& name) {
  auto found = symbols_.find(name);
  return found == symbols_.end() ? nullptr : found->second;
}

void SimpleRepository::ReadingFile(const std::string& name) {
  for (driverbottom::SymbolListener* listener : symbolLsnrs_) listener->ReadingFile(name);
}

void SimpleRepository::TopLevel(driverbottom::TopLevelForm* form) { tops_.push_back(form); }

void SimpleRepository::Traverse(driverbottom::RepositoryTraverser& traverser) { TopScope()->Traverse(traverser); }

driverbottom::Repository* NewRepository() { return driverbottom::New<SimpleRepository>(); }

}  // namespace repo
