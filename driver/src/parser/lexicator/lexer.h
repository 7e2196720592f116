// The line lexer: cuts the text of one script line (already stripped of its indentation) into
// tokens. A line with a lexical error is reported and yields no tokens at all.
#pragma once

#include <string>

#include "morvel/driverbottom/contracts.h"
#include "morvel/driverbottom/coretools.h"
#include "morvel/errorsink/location.h"

namespace lexicator {

// What the blocker sees of the lexer.
class Lexicator : public virtual driverbottom::Object {
 public:
  // Makes line the reporter's current line, then answers the tokens of line->Text in line order;
  // none after a reported error, and none for a text of white space and comments only. Token
  // texts may be views of line->Text, so the line record must outlive the tokens (line records
  // live in the arena, as tokens do).
  virtual driverbottom::Tokens BlockedLine(errorsink::LineLoc* line) = 0;
};

class LineLexicator : public Lexicator {
 public:
  LineLexicator(driverbottom::CoreTools& tools, std::string file) : tools_(tools), file_(std::move(file)) {}
  driverbottom::Tokens BlockedLine(errorsink::LineLoc* line) override;
  const std::string& File() const { return file_; }

 private:
  driverbottom::CoreTools& tools_;  // only its Reporter is used
  std::string file_;                // the script's name as collected; tokens locate by line record
};

Lexicator* NewLineLexicator(driverbottom::CoreTools& tools, const std::string& file);

}  // namespace lexicator
