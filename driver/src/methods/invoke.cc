#include "methods/invoke.h"

#include <functional>
#include <vector>

#include "methods/methods.h"
#include "morvel/utils/log.h"

namespace methods {

using driverbottom::Value;

driverbottom::Function* MakeInvokeFunc(driverbottom::CoreTools& tools) { return driverbottom::New<InvokeFunc>(tools); }

driverbottom::Expr* InvokeFunc::ReduceExpr(driverbottom::Token* me, const driverbottom::Exprs& before,
                                           const driverbottom::Exprs& after) {
  if (before.size() != 1) {
    tools_.Reporter->ReportAtf(me->Loc(), "-> requires one value before it");
    return nullptr;
  }
  auto* method = after.empty() ? nullptr : dynamic_cast<driverbottom::Var*>(after[0]);
  if (method == nullptr) {
    tools_.Reporter->ReportAtf(me->Loc(), "-> requires a method name after it");
    return nullptr;
  }
  return driverbottom::New<InvokeExpr>(me, before[0], method->Named(),
                                       driverbottom::Exprs(after.begin() + 1, after.end()));
}

// "x -> a -> b ..." nests invocations as deep as the line is long, and so may invocations among
// the arguments. The operations below walk the invocations nested in a node with an explicit
// stack, so the depth costs no machine stack; other expressions are left to their own operations.

Value InvokeExpr::Eval(driverbottom::RuntimeStorage& storage) {
  // Each invocation evaluates its receiver first: the innermost receiver that is no invocation,
  // then the invocations around it from the inside out.
  std::vector<const InvokeExpr*> chain{this};
  while (auto* inner = dynamic_cast<const InvokeExpr*>(chain.back()->on_)) chain.push_back(inner);
  Value value = chain.back()->on_->Eval(storage);
  for (auto at = chain.rbegin(); at != chain.rend(); ++at) value = (*at)->invokeOn(storage, value);
  return value;
}

Value InvokeExpr::invokeOn(driverbottom::RuntimeStorage& storage, const Value& value) const {
  if (value.IsAbsent()) return Value();
  if (auto* offers = value.As<driverbottom::HasMethods>()) {
    driverbottom::Method* method = offers->ObtainMethod(call_->Id());
    if (method == nullptr) utils::StopThroughLoggerf("No method %s on %T %v", {call_->Id(), on_, on_});
    return method->Invoke(storage, on_, args_);
  }
  storage.DumpTo(utils::StderrWriter());
  utils::Logf("Value for %v was of type %T which was not a HasMethods\n", {on_, value});
  utils::Stop("could not evaluate");
}

driverbottom::BindingRequirement InvokeExpr::Resolve(driverbottom::Resolver& resolver) {
  // The receiver, then each argument in order, depth first.
  std::vector<driverbottom::Expr*> todo{this};
  while (!todo.empty()) {
    driverbottom::Expr* next = todo.back();
    todo.pop_back();
    if (auto* invoke = dynamic_cast<InvokeExpr*>(next)) {
      todo.insert(todo.end(), invoke->args_.rbegin(), invoke->args_.rend());
      todo.push_back(invoke->on_);
    } else {
      next->Resolve(resolver);
    }
  }
  return driverbottom::MAY_BE_BOUND;
}

std::string InvokeExpr::String() const {
  struct Piece {
    driverbottom::Expr* expr;  // an expression to describe, or null for text
    std::string text;
  };
  std::string out;
  std::vector<Piece> todo;
  auto expand = [&](const InvokeExpr* node) {
    out += "Invoke{";
    todo.push_back({nullptr, ")}"});
    for (size_t i = node->args_.size(); i-- > 0;) {
      todo.push_back({node->args_[i], ""});
      if (i > 0) todo.push_back({nullptr, ","});
    }
    todo.push_back({nullptr, "->" + node->call_->Id() + "("});
    todo.push_back({node->on_, ""});
  };
  expand(this);
  while (!todo.empty()) {
    Piece next = std::move(todo.back());
    todo.pop_back();
    if (next.expr == nullptr) {
      out += next.text;
    } else if (auto* invoke = dynamic_cast<const InvokeExpr*>(next.expr)) {
      expand(invoke);
    } else {
      out += next.expr->ShortDescription();
    }
  }
  return out;
}

std::string InvokeExpr::ShortDescription() { return String(); }

// "Invoke", the location, the nested attributes "on" and "meth", and the list "args". An
// invocation nested as the receiver is written in place with the lines NestedAttr would write
// around it; one among the arguments is written in place as its own DumpTo would.
void InvokeExpr::DumpTo(driverbottom::IndentWriter& writer) {
  std::vector<std::function<void()>> todo;
  std::function<void(InvokeExpr*)> expand = [&](InvokeExpr* node) {
    writer.Intro("Invoke");
    writer.AttrsWhere(node);
    todo.push_back([&writer] {
      writer.EndList();
      writer.EndAttrs();
    });
    for (size_t i = node->args_.size(); i-- > 0;) {
      driverbottom::Expr* arg = node->args_[i];
      if (auto* inner = dynamic_cast<InvokeExpr*>(arg)) {
        todo.push_back([&expand, inner] { expand(inner); });
      } else {
        todo.push_back([&writer, arg] { arg->DumpTo(writer); });
      }
    }
    todo.push_back([&writer, node] {
      writer.NestedAttr("meth", node->call_);
      writer.ListAttr("args");
    });
    if (auto* inner = dynamic_cast<InvokeExpr*>(node->on_)) {
      todo.push_back([&writer] { writer.UnIndent(); });
      todo.push_back([&expand, inner] { expand(inner); });
      todo.push_back([&writer] {
        writer.IndPrintf("on:\n");
        writer.Indent();
      });
    } else {
      todo.push_back([&writer, node] { writer.NestedAttr("on", node->on_); });
    }
  };
  expand(this);
  while (!todo.empty()) {
    std::function<void()> next = std::move(todo.back());
    todo.pop_back();
    next();
  }
}

}  // namespace methods
