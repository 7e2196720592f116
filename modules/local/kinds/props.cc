/*
 * Looks up and evaluates the properties written on a resource line. A kind that acts on machines
 * takes out host first, then checks the remaining names and finds the expressions it needs; the
 * evaluators turn those into a text, permission bits or a place when the line runs. Each evaluator
 * reports its own error at the expression, so a caller only has to stop on false or null.
 */
#include "kinds/props.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "kinds/host.h"
#include "morvel/utils/closest.h"
#include "morvel/utils/log.h"
#include "place/place.h"

namespace local {

driverbottom::Expr* FindProperty(const corebottom::Properties& properties, const std::string& name) {
  // The first match wins when a name is written twice.
  for (const corebottom::Property& p : properties)
    if (p.Name->Id() == name) return p.Value;
  return nullptr;
}

const driverbottom::Location* PropertyLoc(const corebottom::Properties& properties, const std::string& name) {
  for (const corebottom::Property& p : properties)
    if (p.Name->Id() == name) return p.Name->Loc();
  return nullptr;
}

bool CheckKnownProperties(corebottom::Tools* tools, const std::string& kind, const corebottom::Properties& properties,
                          std::initializer_list<const char*> known) {
  bool ok = true;
  for (const corebottom::Property& p : properties) {
    bool found = false;
    for (const char* k : known) found = found || p.Name->Id() == k;
    // The loop goes on after a failure, so one pass reports each unknown name. Suggested spellings
    // go to the log, apart from the reported error.
    if (!found) {
      std::string names;
      for (const char* k : known) names += std::string(names.empty() ? "" : ", ") + k;
      tools->Reporter()->ReportAtf(p.Name->Loc(), "%s has no property %s (it has %s)", {kind, p.Name->Id(), names});
      std::vector<std::string> closest = utils::ClosestNames(p.Name->Id(), {known.begin(), known.end()});
      if (!closest.empty())
        utils::Logf("%s: %s has no property %s: %s\n",
                    {p.Name->Loc()->String(), kind, p.Name->Id(), utils::DidYouMean(p.Name->Id(), closest, "properties")});
      ok = false;
    }
  }
  return ok;
}

bool EvalText(corebottom::Tools* tools, driverbottom::Expr* expr, const std::string& what, std::string& out) {
  auto [text, ok] = tools->Storage()->EvalAsStringer(expr);
  if (!ok || text == nullptr) {
    tools->Storage()->Errorf(expr->Loc(), "%s must be a text", {what});
    return false;
  }
  out = text->String();
  return true;
}

bool EvalBits(corebottom::Tools* tools, driverbottom::Expr* expr, const std::string& what, const char* example,
              unsigned& out) {
  std::string mode;
  if (!EvalText(tools, expr, what, mode)) return false;
  char* end = nullptr;
  // strtoul reads base 8 and leaves end at the first character it can't use: "0640" gives 416 and
  // is accepted, "0689" stops at the 8 and is refused. An empty text gets 010000, one above the
  // limit 07777, and leaves end null, so mode.empty() is tested before end is compared.
  unsigned long bits = mode.empty() ? 010000 : std::strtoul(mode.c_str(), &end, 8);
  // strtoul itself would skip a leading space and accept a sign, hence the tests on mode[0].
  if (mode.empty() || end != mode.c_str() + mode.size() || bits > 07777 || mode[0] == '-' || mode[0] == '+' ||
      mode[0] == ' ') {
    tools->Storage()->Errorf(expr->Loc(), "%s must be octal digits such as %s: %s", {what, example, mode});
    return false;
  }
  out = static_cast<unsigned>(bits);
  return true;
}

driverbottom::Expr* TakeHostProperty(corebottom::Properties& properties) {
  for (auto it = properties.begin(); it != properties.end(); ++it) {
    if (it->Name->Id() != "host") continue;
    driverbottom::Expr* host = it->Value;
    // erase invalidates the iterator, so the function returns at once; a second host would stay in
    // the list.
    properties.erase(it);
    return host;
  }
  return nullptr;
}

Place* EvalPlace(corebottom::Tools* tools, driverbottom::Expr* host, const std::string& what) {
  if (host == nullptr) return Place::Here();
  auto* group = tools->Storage()->Eval(host).As<HostGroup>();
  if (group == nullptr) {
    tools->Storage()->Errorf(host->Loc(), "the host of %s must be a Host", {what});
    return nullptr;
  }
  return Place::Of(group->Group());
}

}  // namespace local
