// Everything a module needs from the driver's contracts.
#pragma once

#include "morvel/driverbottom/contracts.h"
#include "morvel/driverbottom/coretools.h"
#include "morvel/driverbottom/error.h"
#include "morvel/driverbottom/module.h"
#include "morvel/driverbottom/object.h"
#include "morvel/driverbottom/value.h"
