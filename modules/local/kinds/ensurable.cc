#include "kinds/ensurable.h"

#include "morvel/utils/log.h"

namespace local {

void localEnsurable::NoUsablePath() { utils::StopThroughLoggerf("local: %s %s has no usable path", {kind_, name_}); }

}  // namespace local
