/*
 * Writes indented text for dumps to a Writer. A stack of open frames, one letter each, gives the
 * depth of a line and lets each closing call check that it matches the innermost opening one; a
 * mismatch stops.
 */
#include "morvel/utils/dump.h"

#include <string>

#include "morvel/utils/log.h"

namespace utils {

namespace {

class indentingWriter : public driverbottom::IndentWriter {
 public:
  explicit indentingWriter(Writer& w) : w_(w) {}

  void AttrsWhere(driverbottom::Locatable* at) override {
    Printf(" {\n");
    levels_.push_back('A');
    showIndent();
    // Without a location the indentation stays written and the next line continues after it.
    if (const errorsink::Location* loc = at == nullptr ? nullptr : at->Loc()) Printf("_where_: %s\n", {loc->String()});
  }

  void EndAttrs() override {
    // Pop reads the last frame, which is undefined on an empty stack, so this check comes first.
    if (levels_.empty()) Stop("EndAttrs called but nothing on stack");
    // Popping before the indent puts the brace at the level of the line that opened it.
    Pop('A', "EndAttrs but top of stack was not A");
    showIndent();
    Printf("}\n");
  }

  void EndList() override {
    if (levels_.empty()) Stop("EndList called but nothing on stack");
    Pop('L', "EndList but top of stack was not L");
    showIndent();
    Printf("]\n");
  }

  void IndPrintf(std::string_view format, const Args& args) override {
    showIndent();
    Printf(format, args);
  }

  void Indent() override { levels_.push_back('I'); }

  void Intro(std::string_view format, const Args& args) override {
    showIndent();
    Printf(format, args);
  }

  void ListAttr(const std::string& field) override {
    showIndent();
    Printf("%s: [\n", {field});
    levels_.push_back('L');
  }

  void NestedAttr(const std::string& field, driverbottom::Describable* object) override {
    showIndent();
    // A null object is written on one line and opens no frame.
    if (object == nullptr) {
      Printf("%s: <nil>\n", {field});
      return;
    }
    Printf("%s:\n", {field});
    // The frame is open while the object dumps itself, so its lines come one tab deeper. The
    // object has to close each frame it opens, or the check below stops.
    levels_.push_back('N');
    object->DumpTo(*this);
    if (levels_.empty()) Stopf("NestedAttr %s ended but nothing on stack", {field});
    Pop('N', "NestedAttr " + field + " ended but top of stack was not N");
  }

  void TextAttr(const std::string& field, const driverbottom::Value& value) override {
    showIndent();
    Printf("%s: %s\n", {field, value});
  }

  void UnIndent() override {
    if (levels_.empty()) Stop("UnIndent called but nothing on stack");
    Pop('I', "UnIndent but top of stack was not I");
  }

 private:
  void showIndent() { w_.Write(std::string(levels_.size(), '\t')); }
  void Printf(std::string_view format, const Args& args = {}) { w_.Write(Sprintf(format, args)); }
  void Pop(char want, const std::string& otherwise) {
    if (levels_.back() != want) Stop(otherwise);
    levels_.pop_back();
  }

  // Held by reference, so the target has to outlive this writer.
  Writer& w_;
  std::string levels_;  // the open frames, innermost last
};

}  // namespace

driverbottom::IndentWriter* NewIndentWriter(Writer& w) { return driverbottom::New<indentingWriter>(w); }

}  // namespace utils
