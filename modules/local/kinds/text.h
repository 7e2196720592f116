// The Text coin: a text assembled from its properties, made in the desired-state mode.
//
//   coin Text "greeting" => greeting
//     parts <- ["hello", name]   texts or numbers, lists flattened
//     sep <- " "                 optional, "" by default
#pragma once

#include "ostrel/corebottom/corebottom.h"

namespace local {

corebottom::MemoryCoin* NewTextKind();

}  // namespace local
