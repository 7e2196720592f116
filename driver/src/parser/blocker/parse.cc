// Parse: the reading pipeline for one script file, and the line provider that feeds it.
#include <type_traits>

#include "morvel/utils/files.h"
#include "parser/blocker/blocker.h"
#include "parser/exprs/exprs.h"
#include "parser/interpreters/interpreters.h"
#include "parser/lexicator/lexer.h"

namespace blocker {

namespace {

// Presents the line lexer through the blocker's own Lexicator interface.
template <class L>
class lexerAdapter : public Lexicator {
 public:
  explicit lexerAdapter(L* lexer) : lexer_(lexer) {}
  driverbottom::Tokens BlockedLine(errorsink::LineLoc* line) override { return lexer_->BlockedLine(line); }

 private:
  L* lexer_;
};

template <class L>
Lexicator* asLexicator(L* lexer) {
  if constexpr (std::is_base_of_v<Lexicator, L>) {
    return lexer;
  } else {
    return driverbottom::New<lexerAdapter<L>>(lexer);
  }
}

}  // namespace

void Parse(driverbottom::CoreTools& tools, const std::string& name, const std::string& path) {
  driverbottom::Value found = tools.Recall->Find("attacher", "top-level");
  auto* creator = found.As<driverbottom::AttacherCreator>();
  if (creator == nullptr) {
    // Without a top-level attacher nothing the file defines could be kept: the file is skipped.
    if (found.IsAbsent()) {
      tools.Reporter->Reportf(0, "there is no top-level attacher registered; cannot read %s", {path});
    } else {
      tools.Reporter->Reportf(0, "the top-level attacher is not an attacher creator but %T; cannot read %s",
                              {found, path});
    }
    tools.Parser = exprs::NewExprParser(tools);
    return;
  }
  driverbottom::AttachResult* top = creator->Create(tools.Repository->TopScope());
  driverbottom::Interpreter* topLevel = interpreters::NewVerbCommandInterpreter(tools, top, "top-level", false);
  Lexicator* lex = asLexicator(lexicator::NewLineLexicator(tools, name));
  tools.Parser = exprs::NewExprParser(tools);
  provideLines(tools.Reporter, path, NewBlocker(tools, lex, topLevel));
}

void provideLines(errorsink::ErrorRepI* reporter, const std::string& fromFile, driverbottom::ProvideLine* to) {
  utils::LinesResult read = utils::FileAsLines(fromFile);
  if (read.err) reporter->Reportf(0, "could not open file %s: %v", {fromFile, read.err});
  to->BeginFile(fromFile);
  int lineNo = 0;
  for (const std::string& line : read.lines) to->HaveLine(++lineNo, line);
  to->EndFile();
}

}  // namespace blocker
