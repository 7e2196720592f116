// One remote machine's files, links and owners: each operation one or two steps of the helper
// (remote/helper.sh: owners, setattrs, putfile, link, unlink). A file's content goes on the
// step's standard input, never on a command line.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "place/attribute_changes.h"
#include "place/remote_machine.h"
#include "remote/steps.h"

namespace local {

namespace {

using corebottom::PathChange;

// An absent number becomes an empty operand rather than being left out, which keeps the later
// operands in their positions.
std::string Number(const std::optional<unsigned>& n) { return n ? std::to_string(*n) : ""; }

std::string Bits(const std::optional<unsigned>& bits) {
  if (!bits) return "";
  char text[8];
  // The mask leaves at most four octal digits, so the text and its terminator fit the buffer: 0644
  // gives "0644" and 04755 gives "4755".
  std::snprintf(text, sizeof text, "%04o", *bits & 07777);
  return text;
}

// The changes of attributes a step said ("owner", "group", "mode"), as Done's changes of path.
void AttributesChanged(const std::vector<std::string>& words, const std::string& path, const Attributes& a,
                       Done& done) {
  // Other words are ignored, so callers can pass a step's whole answer, with words such as
  // "unchanged" or "created" still in it. The mode also needs a.bits, since its text is built from
  // that value.
  for (const std::string& word : words) {
    if (word == "owner") done.Change(OwnerChanged(path, a), PathChange::CHANGED, path);
    if (word == "group") done.Change(GroupChanged(path, a), PathChange::CHANGED, path);
    if (word == "mode" && a.bits) done.Change(ModeChanged(path, *a.bits), PathChange::CHANGED, path);
  }
}

std::optional<unsigned> Id(const std::string& word) {
  // Tested before the conversion, because strtoul would turn both forms into 0, which is root's id
  // and not an absent one.
  if (word.empty() || word == "-") return std::nullopt;
  return static_cast<unsigned>(std::strtoul(word.c_str(), nullptr, 10));
}

}  // namespace

Owners RemoteMachine::LookUpOwners(const std::string& owner, const std::string& group) {
  Owners owners;
  remote::StepResult r = remote::FileStep(connection(), {"owners", owner, group});
  owners.error = r.error;
  if (!r.error.empty()) return owners;
  // The answer is read by position: uid, gid, the id for self, then optionally the groups. The
  // first three must exist before they are indexed below.
  if (r.changes.size() < 3) {
    owners.error = "cannot look up owners: unexpected answer";
    return owners;
  }
  owners.uid = Id(r.changes[0]);
  owners.gid = Id(r.changes[1]);
  owners.self = static_cast<uid_t>(std::strtoul(r.changes[2].c_str(), nullptr, 10));
  // The fourth word is a list separated by blanks: "4 27 100" gives three groups, and a missing
  // word gives none.
  std::istringstream groups(r.changes.size() > 3 ? r.changes[3] : "");
  for (unsigned g; groups >> g;) owners.groups.push_back(g);
  return owners;
}

Done RemoteMachine::PutFile(const std::string& path, const std::string& content, const Attributes& attrs) {
  Done done;
  const std::filesystem::path p(path);
  const std::string dir = p.parent_path().string(), name = p.filename().string();
  std::vector<std::string> operands = {"putfile", dir, name, Bits(attrs.bits), Number(attrs.uid), Number(attrs.gid)};
  // Compared first, creating nothing: an unchanged file costs one step and no temporary file.
  operands.push_back("compare");
  remote::StepResult compared = remote::FileStep(connection(), operands, content, dir);
  if (!compared.error.empty()) {
    done.error = compared.error;
    return done;
  }
  // "unchanged" counts only as the first word; the words after it may name attributes.
  // {"unchanged", "mode"} reports a mode change and no write.
  if (!compared.changes.empty() && compared.changes[0] == "unchanged") {
    AttributesChanged(compared.changes, path, attrs, done);
    return done;
  }
  // Dropping "compare" turns the same operands into the real write, so it must stay the last one
  // added. The content is sent a second time.
  operands.pop_back();
  remote::StepResult wrote = remote::FileStep(connection(), operands, content, dir);
  done.error = wrote.error;
  if (!wrote.error.empty()) return done;
  // Any answer without an error that lacks "written" counts as a creation. Attribute words are not
  // reported separately on this path.
  if (std::find(wrote.changes.begin(), wrote.changes.end(), "written") != wrote.changes.end()) {
    done.Change("wrote " + path, PathChange::WRITTEN, path);
  } else {
    done.Change("created " + path, PathChange::CREATED, path);
  }
  return done;
}

Done RemoteMachine::SetAttributes(const std::string& path, const Attributes& attrs) {
  Done done;
  // With no attribute requested, the machine is not contacted at all.
  if (!attrs.Any()) return done;
  remote::StepResult r =
      remote::FileStep(connection(), {"setattrs", path, Bits(attrs.bits), Number(attrs.uid), Number(attrs.gid)});
  done.error = r.error;
  if (r.error.empty()) AttributesChanged(r.changes, path, attrs, done);
  return done;
}

// Only the owner and group of attrs are sent; its bits play no part in the step.
Done RemoteMachine::PutLink(const std::string& path, const std::string& target, const Attributes& attrs) {
  Done done;
  const std::string dir = std::filesystem::path(path).parent_path().string();
  remote::StepResult r =
      remote::FileStep(connection(), {"link", path, target, Number(attrs.uid), Number(attrs.gid)}, "", dir);
  done.error = r.error;
  if (!r.error.empty()) return done;
  // "created" and "changed" select both the text and the kind of the change. An answer with
  // neither reports no link change, though the call after the loop can still add an owner or group
  // change.
  for (const std::string& word : r.changes) {
    if (word == "created" || word == "changed")
      done.Change(LinkMade(path, target, word == "changed"), word == "changed" ? PathChange::CHANGED : PathChange::CREATED,
                  path);
  }
  AttributesChanged(r.changes, path, attrs, done);
  return done;
}

Done RemoteMachine::RemoveLink(const std::string& path) {
  Done done;
  const std::string dir = std::filesystem::path(path).parent_path().string();
  remote::StepResult r = remote::FileStep(connection(), {"unlink", path}, "", dir);
  done.error = r.error;
  if (!r.error.empty()) return done;
  for (const std::string& word : r.changes) {
    if (word == "removed") done.Change("removed the link " + path, PathChange::REMOVED, path);
    // Something at path that is not a link becomes a note instead of an error, so the run goes on
    // and no removal is reported. An answer with neither word gives an empty Done.
    if (word == "kept") done.Note("kept " + path + ": it is not a link");
  }
  return done;
}

}  // namespace local
