// The reduction of grouped tokens to one expression, by the fixity, precedence and
// associativity of the functions registered under "function-defn".
//
// Function symbols are taken from left to right. Of two neighbouring ones, figurePrec decides
// which is reduced first; a symbol that must wait for its right neighbour stays pending. A
// symbol is reduced with the tokens next to it (up to its neighbours), the result is put back in
// their place as one token, and the neighbours meet again. When one function symbol is left it
// receives everything before and after it.
//
// The work is a machine over an explicit stack of frames rather than recursion: a step that
// waits for inner work (the inside of a group, a list element, an operand) pushes a frame and
// the machine goes on with the inner work. However long the expression and however deep its
// groups, the machine stack stays flat.
#pragma once

#include <cstddef>
#include <deque>
#include <list>
#include <memory_resource>
#include <string>
#include <variant>
#include <vector>

#include "morvel/driverbottom/coretools.h"

namespace exprs {

// A reduction put back among the tokens it was made from, at the location of the first of
// them. It is never a function symbol; as an operand it stands for its expression.
class reducedToken : public virtual driverbottom::Token {
 public:
  reducedToken(driverbottom::Expr* expr, const driverbottom::Location* loc) : expr(expr), loc_(loc) {}
  const driverbottom::Location* Loc() override { return loc_; }
  std::string String() const override { return loc_ == nullptr ? "<no loc>" : loc_->String(); }

  driverbottom::Expr* expr;

 private:
  const driverbottom::Location* loc_;
};

class reducer {
 public:
  reducer(driverbottom::CoreTools& tools, driverbottom::Scope* scope) : tools_(tools), scope_(scope) {}

  // parseOne of grouped tokens: the expression, or null after the problem was reported.
  driverbottom::Expr* ParseOne(const driverbottom::Tokens& grouped);
  // The same for a list of one grouped token.
  driverbottom::Expr* ParseToken(driverbottom::Token* grouped);

 private:
  using workList = std::pmr::list<driverbottom::Token*>;
  using pos = workList::iterator;

  struct pendingFunc {
    pos at;
    driverbottom::Function* fn;
  };
  // Parses one token list; the list starts with a bound that is never a token.
  struct parseFrame {
    workList* list;
    std::vector<pendingFunc> pending;  // function symbols waiting for their right neighbour
    pos scan;                          // the next token to look at
    pos runBefore, runEnd;             // bounds of the run being reduced (both excluded)
    const driverbottom::Location* runLoc = nullptr;
  };
  // Turns the tokens on either side of a function symbol into operands, then lets the function
  // build its node.
  struct reduceFrame {
    driverbottom::Token* me;
    driverbottom::Function* fn;
    driverbottom::Tokens sides[2];
    driverbottom::Exprs args[2];
    bool ok[2] = {true, true};
    int side = 0;
    size_t next = 0;
  };
  // Parses the elements of a list literal one by one.
  struct listFrame {
    const driverbottom::Tokens* tokens;
    size_t at;   // start of the next element
    size_t end;  // index of the closing bracket
    driverbottom::Exprs exprs;
  };
  using frame = std::variant<parseFrame, reduceFrame, listFrame>;

  struct asExprStep {
    driverbottom::Token* token;
  };
  struct resultStep {
    driverbottom::Expr* expr;  // null: failed
  };
  using step = std::variant<asExprStep, resultStep>;

  step run(step next);
  step parseTokens(driverbottom::Tokens::const_iterator from, driverbottom::Tokens::const_iterator to);
  step scanOn();
  step reduceRun(const std::string& fixity, pos successor);
  step reduceLast();
  step reduce(driverbottom::Token* me, driverbottom::Function* fn, pos before, pos f, pos end);
  step makeArgs();
  step asExpr(driverbottom::Token* token);
  step ReduceListExpr(const driverbottom::Tokens& tokens);
  step nextElement();
  step resume(driverbottom::Expr* result);
  step fail();

  driverbottom::Function* matchFunc(driverbottom::Token* token);

  driverbottom::CoreTools& tools_;
  driverbottom::Scope* scope_;
  // The working lists, the put-back reductions and the frames live only as long as the reducer
  // (one expression, or the elements of one line): they come from a buffer in the reducer
  // itself, and from the heap only once that is used up.
  std::byte scratch_[4096];
  std::pmr::monotonic_buffer_resource pool_{scratch_, sizeof scratch_};
  std::pmr::deque<workList> lists_{&pool_};
  std::pmr::deque<reducedToken> reduced_{&pool_};
  std::pmr::vector<frame> frames_{&pool_};
};

}  // namespace exprs
