// The public face of the core module for other modules: everything in corebottom.
#pragma once

#include "ostrel/corebottom/core.h"
#include "ostrel/corebottom/files.h"
#include "ostrel/corebottom/policy.h"
