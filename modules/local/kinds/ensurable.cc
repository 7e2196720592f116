/*
 * Ends an update or teardown whose line has no path.
 */
#include "kinds/ensurable.h"

#include "morvel/utils/log.h"

namespace local {

void LocalEnsurable::NoUsablePath() { utils::StopThroughLoggerf("local: %s %s has no usable path", {kind_, name_}); }

}  // namespace local
