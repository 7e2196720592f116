/*
 * Runs the resolution pass and answers each name a form asks for: first from the scopes around the
 * use, then from the "blank" kinds. A name found in neither is logged and reported, and may get a
 * hint, after which the form receives an absent value and decides its own result.
 */
#include "morvel/utils/log.h"
#include "registry/known_names.h"
#include "repo/hints.h"
#include "repo/repo.h"

namespace repo {

bool SimpleRepository::ResolveAll(driverbottom::CoreTools& tools) {
  bool hasError = false;
  // Forms attached while resolving are not resolved in this pass.
  const size_t count = tops_.size();
  // Goes by index because a form attached during Resolve may reallocate tops_, which would
  // invalidate iterators.
  for (size_t i = 0; i < count; i++) {
    Searcher searcher(this, tools.Recall, tools.Reporter);
    if (tops_[i]->Resolve(searcher) == driverbottom::ERROR_OCCURRED) hasError = true;
  }
  return hasError;
}

void Searcher::ErrorAtf(const driverbottom::Location* location, std::string_view format, const utils::Args& args) {
  reporter_->ReportAtf(location, format, args);
}

namespace {

// Where a name is first defined anywhere in the scripts.
class FirstDefinition : public driverbottom::RepositoryTraverser {
 public:
  explicit FirstDefinition(std::string name) : name_(std::move(name)) {}
  void Visit(const driverbottom::SymbolName& name, driverbottom::Describable* definition) override {
    // An empty where means nothing is found yet, so later matches are ignored.
    if (!where.empty() || name != name_ || definition == nullptr || definition->Loc() == nullptr) return;
    where = definition->Loc()->String();
  }
  std::string where;

 private:
  std::string name_;
};

}  // namespace

std::string Searcher::definedElsewhere(const std::string& name) {
  if (repo_ == nullptr) return "";
  FirstDefinition first(name);
  repo_->Traverse(first);
  return first.where;
}

driverbottom::Value Searcher::Resolve(driverbottom::Scope* scope, driverbottom::Identifier* name) {
  const std::string id = name->Id();
  if (scope != nullptr) {
    // A null definition counts as not found and falls through to the kinds.
    if (driverbottom::Describable* definition = scope->FindDefinition(id)) return definition;
  }
  driverbottom::Value kind = recall_->Find("blank", id);
  if (!kind.IsAbsent()) return kind;
  utils::Logf("failed to resolve %s\n", {name});
  reporter_->ReportAtf(name->Loc(), "could not resolve symbol %s", {id});
  auto* repository = dynamic_cast<SimpleRepository*>(repo_);
  registry::KnownNames* names = registry::ListerOf(recall_);
  // TakeHint comes last because it counts: a recall that cannot list names must not use up hints.
  if (names != nullptr && repository != nullptr && repository->TakeHint()) {
    auto* repoScope = dynamic_cast<RepoScope*>(scope);
    std::vector<std::string> visible = repoScope != nullptr ? repoScope->VisibleNames() : std::vector<std::string>();
    std::string hint = UnresolvedHint(id, visible, names->NamesIn("blank"), definedElsewhere(id));
    utils::Logf("%s: could not resolve symbol %s: %s\n", {name->Loc()->String(), id, hint});
  }
  return driverbottom::Value();
}

}  // namespace repo
