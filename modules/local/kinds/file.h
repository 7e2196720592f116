// The File resource kind: a file of this machine (or of every machine of a Host group) whose
// content the script gives, written atomically and durably.
//
//   ensure File "site" => site
//     path <- "/etc/nginx/sites-enabled/site.conf"   absolute
//     template <- "site.conf.tmpl"                   beside the script (or content <- TEXT)
//     values <- {}                                   what the template's placeholders use
//       port <- port
//     mode <- "0640"                                 optional; owner, group optional too
//     @teardown delete                               preserve | delete
//
// An identical file is left untouched; a replaced one keeps its mode and owner unless the line
// sets them; a link at the path is replaced, never followed; a directory there is refused.
#pragma once

#include "ostrel/corebottom/corebottom.h"

namespace local {

corebottom::Blank* NewFileKind();

}  // namespace local
