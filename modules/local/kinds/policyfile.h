// The PolicyFile resource kind: a JSON file holding every policy document attached to it.
//
//   ensure PolicyFile "grants" => grants
//     path <- "/srv/site/policy.json"     absolute; or dir <- "/srv/site" and file <- "policy.json"
//     @teardown delete                    preserve | delete
//   attachPolicy grants doc
//
// Each attachment rewrites the file atomically (left untouched when nothing changed).
#pragma once

#include "ostrel/corebottom/corebottom.h"

namespace local {

corebottom::Blank* NewPolicyFileKind();

}  // namespace local
