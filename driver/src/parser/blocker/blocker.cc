// Block structure: nesting levels from indentation, and the stack of open interpreters.
#include "parser/blocker/blocker.h"

#include <algorithm>

#include "morvel/utils/log.h"
#include "parser/interpreters/interpreters.h"

namespace blocker {

namespace {

// A line that yields no tokens was dropped for a lexical error unless it is blank or a comment
// (an operator run starting with "//" at the start of the text).
bool failedToLex(const std::string& rest) { return !rest.empty() && rest.rfind("//", 0) != 0; }

}  // namespace

void Blocker::BeginFile(const std::string& file) { file_ = errorsink::InFile(file); }

void Blocker::EndFile() {
  // The last line may be commentary: it stays the current line, for reports made before the
  // next file's first line, so it must outlive this file.
  if (rawLineCurrent_) keepRawLine();
  while (!handlers_.empty()) {
    handlers_.back()->Completed();
    handlers_.pop_back();
  }
}

void Blocker::HaveLine(int lineNo, const std::string& txt) {
  if (file_ == nullptr) file_ = errorsink::InFile("");
  rawLine_.File = file_;
  rawLine_.Line = lineNo;
  rawLine_.Indent = 0;
  rawLine_.Text = txt;
  tools_.Reporter->At(&rawLine_);
  rawLineCurrent_ = true;
  auto [ind, rest] = Split(txt);
  if (ind.empty()) return;  // commentary (or an empty line)
  // A line of white space only counts only at a known level (where it closes deeper blocks).
  // Stray white space left by an editor must neither open a level nor be reported.
  if (rest.empty() && std::find(indents_.begin(), indents_.end(), ind) == indents_.end()) return;
  int level = matchIndent(ind);
  if (level < 0) return;
  if (static_cast<size_t>(level) < indents_.size()) {
    while (static_cast<size_t>(level) + 1 < handlers_.size()) {
      handlers_.back()->Completed();
      handlers_.pop_back();
    }
  } else {
    indents_.push_back(ind);
  }
  if (droppedLevel_ >= level) droppedLevel_ = -1;  // the dropped line's block has ended

  errorsink::LineLoc* blocked = file_->AtLine(lineNo, level, std::move(rest));
  tools_.Reporter->At(blocked);
  rawLineCurrent_ = false;
  if (static_cast<size_t>(level) >= handlers_.size()) {
    orphanLine(level, blocked);
    return;
  }
  driverbottom::Scope* scope = tools_.Repository->AtLevel(level);
  driverbottom::Tokens toks = lex_->BlockedLine(blocked);
  if (toks.empty()) {
    if (failedToLex(blocked->Text)) dropped(level);
    return;
  }
  driverbottom::Interpreter* next = handlers_[static_cast<size_t>(level)]->HaveTokens(scope, toks);
  if (next == nullptr) utils::Stop("handler cannot return nil; if no nested scope, return NoInnerScope");
  handlers_.push_back(next);
}

int Blocker::matchIndent(const std::string& ind) {
  // Walking the levels from 0, the first indentation at least as long as ind decides: ind must
  // be that very indentation. Lengths grow strictly with the level, so that entry is found by
  // length alone.
  auto at = std::lower_bound(indents_.begin(), indents_.end(), ind.size(),
                             [](const std::string& entry, size_t size) { return entry.size() < size; });
  if (at == indents_.end()) return static_cast<int>(indents_.size());
  if (*at == ind) return static_cast<int>(at - indents_.begin());
  keepRawLine();
  tools_.Reporter->Reportf(0, "invalid indent: now %s (last %s)", {ind, *at});
  return -1;
}

void Blocker::keepRawLine() {
  tools_.Reporter->At(file_->AtLine(rawLine_.Line, 0, rawLine_.Text));
  rawLineCurrent_ = false;
}

void Blocker::orphanLine(int level, errorsink::LineLoc* blocked) {
  // Lines nested under a dropped line are dropped with it, silently.
  if (droppedLevel_ >= 0) return;
  driverbottom::Tokens toks = lex_->BlockedLine(blocked);
  // Inside a block that ignores its lines (under a line that failed with a report), a line is
  // ignored however deep it is indented; only its lexical errors show, as on any ignored line.
  bool ignoring = !handlers_.empty() && handlers_.back() == interpreters::NewIgnoreInnerScope();
  if (!toks.empty() && !ignoring) {
    tools_.Reporter->Report(0, "unexpected indentation: no enclosing line takes nested lines here");
    dropped(level);
  } else if (toks.empty() && failedToLex(blocked->Text)) {
    dropped(level);
  }
}

void Blocker::dropped(int level) {
  if (droppedLevel_ < 0) droppedLevel_ = level;
}

Blocker* NewBlocker(driverbottom::CoreTools& tools, Lexicator* lex, driverbottom::Interpreter* topLevel) {
  return driverbottom::New<Blocker>(tools, lex, topLevel);
}

}  // namespace blocker
