// The script reader's entry: reads one script file and drives its lines, by indentation, through
// the line interpreters.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "morvel/driverbottom/coretools.h"

namespace blocker {

// Reads the script collected as name from path: a fresh expression parser goes into
// tools.Parser, lines at the top level go to the verbs of "top-level", attached to what the
// ("attacher", "top-level") creator makes over the top scope.
void Parse(driverbottom::CoreTools& tools, const std::string& name, const std::string& path);

// What the blocker needs of a lexer: the tokens of one line (none after a reported error).
class Lexicator : public virtual driverbottom::Object {
 public:
  virtual driverbottom::Tokens BlockedLine(errorsink::LineLoc* line) = 0;
};

// Feeds the lines of fromFile, numbered from 1, to `to`, between BeginFile and EndFile; a file
// that cannot be read is reported and contributes no lines.
void provideLines(errorsink::ErrorRepI* reporter, const std::string& fromFile, driverbottom::ProvideLine* to);

// The encoded leading white space of txt (T for a tab, S for a space, U for other white space)
// and the rest of the line from its first non-white character.
std::pair<std::string, std::string> Split(const std::string& txt);

// The per-file block structure: decides each line's level from its indentation, completes the
// interpreters of the blocks the line ends (innermost first), and hands the line's tokens to the
// interpreter of its level.
class Blocker : public driverbottom::ProvideLine {
 public:
  Blocker(driverbottom::CoreTools& tools, Lexicator* lex, driverbottom::Interpreter* topLevel)
      : tools_(tools), lex_(lex), handlers_{topLevel} {}

  void BeginFile(const std::string& file) override;
  void EndFile() override;
  void HaveLine(int lineNo, const std::string& txt) override;

 private:
  // The level of an indentation, or -1 after reporting that it matches none.
  int matchIndent(const std::string& ind);
  // A line deeper than any open block: reported, unless it lies under a dropped line or in an
  // ignored block.
  void orphanLine(int level, errorsink::LineLoc* blocked);
  void dropped(int level);
  // Makes the raw line a record of its own (reports may keep the locations they are given) and
  // makes that the reporter's current line.
  void keepRawLine();

  driverbottom::CoreTools& tools_;
  // The raw form of the line being read: most lines never need one that outlives the line, so
  // this one record is refilled for each (see keepRawLine).
  errorsink::LineLoc rawLine_;
  bool rawLineCurrent_ = false;  // whether the reporter's current line is rawLine_
  // Entry i is the indentation of level i. Each new entry is longer than every earlier one.
  std::vector<std::string> indents_;
  Lexicator* lex_;
  // Entry i interprets the lines of level i.
  std::vector<driverbottom::Interpreter*> handlers_;
  errorsink::FileLoc* file_ = nullptr;
  // The level of the most recent line that was dropped for an error while the lines nested
  // under it are still being read; -1 when there is none.
  int droppedLevel_ = -1;
};

Blocker* NewBlocker(driverbottom::CoreTools& tools, Lexicator* lex, driverbottom::Interpreter* topLevel);

}  // namespace blocker
