/*
 * Exercises the indenting writer through which describable objects print themselves. A dump
 * procedure runs against a writer over a StringWriter, and the test compares the collected text or
 * the stop that misuse raises. The writer keeps a stack of open frames (attribute blocks, lists,
 * nested objects, plain indents), and a closing call must find its own kind on top. Where a stop
 * is expected, a StopCatcher is in place first, so that the stop arrives as a utils::Stopped
 * exception.
 */
#include "morvel/utils/dump.h"

#include <gtest/gtest.h>

#include <functional>

#include "morvel/errorsink/location.h"
#include "morvel/testhelpers/stopcatcher.h"

namespace {

using driverbottom::IndentWriter;

// A describable whose description is a given procedure.
class Thing : public driverbottom::Describable {
 public:
  Thing(const errorsink::Location* loc, std::function<void(Thing*, IndentWriter&)> dump)
      : loc_(loc), dump_(std::move(dump)) {}
  const errorsink::Location* Loc() override { return loc_; }
  // The procedure gets the object itself as an argument, because a lambda passed to the
  // constructor needs it for AttrsWhere.
  void DumpTo(IndentWriter& w) override { dump_(this, w); }
  std::string ShortDescription() override { return "thing"; }

 private:
  // Held as a bare pointer and not deleted here; null stands for a thing without a place in a
  // script.
  const errorsink::Location* loc_;
  std::function<void(Thing*, IndentWriter&)> dump_;
};

// The dump shows only the base name of the file, then line and offset: At(4, 6) appears as
// s.mrvl:4.6.
const errorsink::Location* At(int line, int offset) {
  return errorsink::InFile("/scripts/s.mrvl")->AtLine(line, 1, "")->MakeLocation(offset);
}

TEST(IndentWriter, WorkedExample) {
  Thing item(At(4, 6), [](Thing* self, IndentWriter& w) {
    w.Intro("Item");
    w.AttrsWhere(self);
    w.EndAttrs();
  });
  Thing thing(At(3, 4), [&](Thing* self, IndentWriter& w) {
    w.Intro("%s", {"Thing"});
    w.AttrsWhere(self);
    w.TextAttr("k", "v");
    w.ListAttr("items");
    // The inner item writes through the same writer, so its depth comes from the frames already
    // open: the attributes and the list give two tabs, and its own attributes a third.
    item.DumpTo(w);
    w.EndList();
    w.EndAttrs();
  });
  utils::StringWriter out;
  thing.DumpTo(*utils::NewIndentWriter(out));
  EXPECT_EQ(out.text,
            "Thing {\n"
            "\t_where_: s.mrvl:3.4\n"
            "\tk: v\n"
            "\titems: [\n"
            "\t\tItem {\n"
            "\t\t\t_where_: s.mrvl:4.6\n"
            "\t\t}\n"
            "\t]\n"
            "}\n");
}

TEST(IndentWriter, NestedObjectsIndentationAndMissingLocation) {
  Thing inner(nullptr, [](Thing* self, IndentWriter& w) {
    w.Intro("Inner");
    w.AttrsWhere(self);  // no location: the indentation stays written
    // Ends up behind six tabs: three left over from AttrsWhere, and three that TextAttr writes for
    // its own depth (attributes of Outer, nested frame, attributes of Inner).
    w.TextAttr("n", 2.5);
    w.EndAttrs();
  });
  Thing outer(At(1, 0), [&](Thing* self, IndentWriter& w) {
    w.Intro("Outer");
    w.AttrsWhere(self);
    // A null object is written on the same line as <nil> and leaves the depth as it was.
    w.NestedAttr("absent", nullptr);
    w.NestedAttr("inner", &inner);
    w.Indent();
    w.IndPrintf("deeper %d\n", {1});
    w.UnIndent();
    w.IndPrintf("back\n");
    w.EndAttrs();
  });
  utils::StringWriter out;
  outer.DumpTo(*utils::NewIndentWriter(out));
  EXPECT_EQ(out.text,
            "Outer {\n"
            "\t_where_: s.mrvl:1.0\n"
            "\tabsent: <nil>\n"
            "\tinner:\n"
            "\t\tInner {\n"
            "\t\t\t\t\t\tn: 2.5\n"
            "\t\t}\n"
            "\t\tdeeper 1\n"
            "\tback\n"
            "}\n");
}

TEST(IndentWriter, EveryFrameCheckStops) {
  Thing forgetsEndAttrs(nullptr, [](Thing* self, IndentWriter& w) {
    w.Intro("Open");
    w.AttrsWhere(self);
  });
  // Run inside NestedAttr, this meets the nested frame on top of the stack, not an indent.
  Thing closesTooMuch(nullptr, [](Thing*, IndentWriter& w) { w.UnIndent(); });
  Thing popsItsFrame(nullptr, [](Thing*, IndentWriter& w) {
    w.Indent();
    w.UnIndent();
  });
  struct Case {
    const char* name;
    std::function<void(IndentWriter&)> run;
    const char* message;
  } cases[] = {
      {"EndAttrs on a fresh writer", [](IndentWriter& w) { w.EndAttrs(); }, "EndAttrs called but nothing on stack"},
      {"EndAttrs over a list",
       [](IndentWriter& w) {
         w.ListAttr("l");
         w.EndAttrs();
       },
       "EndAttrs but top of stack was not A"},
      {"EndList over attributes",
       [](IndentWriter& w) {
         w.AttrsWhere(nullptr);
         w.EndList();
       },
       "EndList but top of stack was not L"},
      {"EndList on a fresh writer", [](IndentWriter& w) { w.EndList(); }, "EndList called but nothing on stack"},
      {"UnIndent over a list",
       [](IndentWriter& w) {
         w.ListAttr("l");
         w.UnIndent();
       },
       "UnIndent but top of stack was not I"},
      {"UnIndent on a fresh writer", [](IndentWriter& w) { w.UnIndent(); }, "UnIndent called but nothing on stack"},
      {"nested object leaves attributes open", [&](IndentWriter& w) { w.NestedAttr("x", &forgetsEndAttrs); },
       "NestedAttr x ended but top of stack was not N"},
      {"nested object closes a frame it did not open",
       [&](IndentWriter& w) {
         // This indent lies beneath the frame that NestedAttr pushes. Only the top of the stack
         // counts, so it cannot satisfy the UnIndent of the nested object.
         w.Indent();
         w.NestedAttr("x", &closesTooMuch);
       },
       "UnIndent but top of stack was not I"},
      {"NestedAttr absent pushes nothing",
       [](IndentWriter& w) {
         w.NestedAttr("x", nullptr);
         w.UnIndent();
       },
       "UnIndent called but nothing on stack"},
      {"NestedAttr pops its own frame",
       [&](IndentWriter& w) {
         // A frame left behind by NestedAttr would make EndAttrs complain about the kind on top
         // instead of an empty stack.
         w.NestedAttr("x", &popsItsFrame);
         w.EndAttrs();
       },
       "EndAttrs called but nothing on stack"},
  };
  for (const auto& c : cases) {
    testhelpers::StopCatcher catcher;
    utils::StringWriter out;
    try {
      // A new writer for each case starts with an empty stack, so frames left open by one case
      // cannot change the message of the next.
      c.run(*utils::NewIndentWriter(out));
      ADD_FAILURE() << c.name << ": no stop";
    } catch (const utils::Stopped& stop) {
      EXPECT_EQ(stop.status, 2) << c.name;
      EXPECT_EQ(stop.message, c.message) << c.name;
    }
  }
}

TEST(IndentWriter, StopLeavesPartialOutput) {
  testhelpers::StopCatcher catcher;
  utils::StringWriter out;
  auto* w = utils::NewIndentWriter(out);
  w->Intro("Half");
  w->AttrsWhere(nullptr);
  // The refused EndList adds no text. The lone tab after the opening line comes from AttrsWhere,
  // which indents even when there is no location to write.
  EXPECT_THROW(w->EndList(), utils::Stopped);
  EXPECT_EQ(out.text, "Half {\n\t");
}

}  // namespace
