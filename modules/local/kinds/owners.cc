/*
 * Handles the owner and group that a line may set: reads their names from the script, remembers
 * per machine the ids they stand for, and judges and plans a change of them. A mutex guards the
 * remembered ids, as workers of several machines may use them at once. OwnerRefusal predicts from
 * facts already gathered whether the system would permit the change, so a plan need not try it.
 */
#include "kinds/owners.h"

#include <algorithm>

#include "kinds/props.h"
#include "morvel/utils/printable.h"
#include "place/place.h"

namespace local {

bool EvalOwnerNames(corebottom::Tools* tools, driverbottom::Expr* owner, driverbottom::Expr* group,
                    const std::string& line, OwnerNames& out) {
  // An owner or group left out stays an empty text, which means not set; that is why one given as
  // empty is refused.
  out = {};
  auto one = [&](driverbottom::Expr* expr, const char* what, std::string& text) {
    if (expr == nullptr) return true;
    if (!EvalText(tools, expr, std::string("the ") + what + " of " + line, text)) return false;
    // The length 5 is needed: without it the NUL would end the list of forbidden characters and go
    // unchecked itself.
    if (text.empty() || text.find_first_of(std::string(": \t\n\0", 5)) != std::string::npos) {
      tools->Storage()->Errorf(expr->Loc(), "the %s of %s must be a name or a number without spaces or \":\": \"%s\"",
                               {what, line, utils::Printable(text)});
      return false;
    }
    return true;
  };
  return one(owner, "owner", out.owner) && one(group, "group", out.group);
}

const Owners* MachineOwners::Of(const Machine& m) const {
  utils::UniqueLock hold(mutex_);
  auto it = found_.find(&m);
  return it == found_.end() ? nullptr : &it->second;
}

const Owners& MachineOwners::Ask(Machine& m, const OwnerNames& names) {
  {
    utils::UniqueLock hold(mutex_);
    auto it = found_.find(&m);
    if (it != found_.end()) return it->second;
  }
  // Asked without the lock: each machine is asked by its own worker only.
  Owners owners = m.LookUpOwners(names.owner, names.group);
  utils::UniqueLock hold(mutex_);
  // emplace keeps an entry that is already there, whereas Keep replaces it.
  return found_.emplace(&m, std::move(owners)).first->second;
}

std::string MachineOwners::Refusal(Machine& m, const OwnerNames& names) {
  return names.Any() ? Ask(m, names).error : std::string();
}

void MachineOwners::Keep(const Machine& m, const Owners& owners) {
  utils::UniqueLock hold(mutex_);
  found_[&m] = owners;
}

Attributes AttributesOn(const Owners* owners, const OwnerNames& names, std::optional<unsigned> bits) {
  Attributes a;
  a.bits = bits;
  if (owners != nullptr) {
    a.uid = owners->uid;
    a.gid = owners->gid;
  }
  a.ownerName = names.owner;
  a.groupName = names.group;
  return a;
}

// Root may give anything. Another user may not change the owner, and may change the group only on
// its own file and to a group it is in: user 1000 in groups 1000 and 33 can give its file group 33
// but not 44. A missing path is judged as owned by the user who will create it.
std::string OwnerRefusal(const std::string& path, const Entry& now, const Owners& owners, const Attributes& attrs) {
  if (owners.self == 0) return "";
  const bool missing = now.kind == Entry::Kind::Missing;
  const uid_t uid = missing ? owners.self : now.uid;
  const std::string refused = "cannot change the owner of " + path + ": Operation not permitted";
  if (attrs.uid && *attrs.uid != uid) return refused;
  if (attrs.gid && (missing || *attrs.gid != now.gid)) {
    const bool member = std::find(owners.groups.begin(), owners.groups.end(), *attrs.gid) != owners.groups.end();
    if (uid != owners.self || !member) return refused;
  }
  return "";
}

// Ids decide whether a field is needed, but the new value shows the name as the script gives it,
// such as 0 becoming www-data.
void PlanOwnerFields(const Entry& now, const Attributes& attrs, corebottom::Change& change) {
  const bool missing = now.kind == Entry::Kind::Missing;
  if (attrs.uid && (missing || *attrs.uid != now.uid))
    change.Fields.push_back(
        {"owner", missing ? std::nullopt : std::optional<std::string>(std::to_string(now.uid)), attrs.ownerName});
  if (attrs.gid && (missing || *attrs.gid != now.gid))
    change.Fields.push_back(
        {"group", missing ? std::nullopt : std::optional<std::string>(std::to_string(now.gid)), attrs.groupName});
}

}  // namespace local
