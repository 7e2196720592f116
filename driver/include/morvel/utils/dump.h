// The structured dump writer: the IndentWriter over a byte writer.
//
// It writes one tab per open frame and checks that descriptions close what they open, in the
// right order. A frame is "A" (attribute block, AttrsWhere), "L" (list, ListAttr), "N" (nested
// object, NestedAttr) or "I" (plain indentation, Indent). A broken description is a defect of
// the describing object, so a failed check stops the program.
#pragma once

#include "morvel/driverbottom/contracts.h"
#include "morvel/utils/writer.h"

namespace utils {

// A writer over w with no open frames. w must outlive the writer.
driverbottom::IndentWriter* NewIndentWriter(Writer& w);

}  // namespace utils
