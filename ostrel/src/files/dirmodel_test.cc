/*
 * Checks how a DirModel turns its values into a directory, when it does so, and how it dumps them.
 * The path tests work on real directories made by MakeTree, because each level has to exist.
 * Obtain folds success and failure into one string, so that a single table can cover both good
 * paths and the messages of a stop.
 */
#include "files/dirmodel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "files/testfakes.h"
#include "morvel/testhelpers/stopcatcher.h"
#include "morvel/utils/files.h"

namespace files {
namespace {

using driverbottom::Value;
using driverbottom::ValueList;

// The root of a tree with the directories a, a/b, a/b/c, b and the file f.
std::string MakeTree() {
  std::string pattern = ::testing::TempDir() + "dirmodelXXXXXX";
  std::string root = utils::CleanPath(mkdtemp(pattern.data()));
  // Parents are listed before their children, since mkdir makes one level at a time.
  for (const char* dir : {"/a", "/a/b", "/a/b/c", "/b"}) ::mkdir((root + dir).c_str(), 0755);
  std::ofstream(root + "/f") << "file";
  return root;
}

// The pourer's path, or "stop: <message>".
std::string Obtain(const ValueList& paths) {
  // The catcher must be in place before the model is used, so that a stop arrives as an exception.
  testhelpers::StopCatcher catcher;
  try {
    DirModel* model = NewDirModel(nullptr, paths);
    model->ObtainPourer();
    return model->Pourer()->Path;
  } catch (const utils::Stopped& stop) {
    return "stop: " + stop.message;
  }
}

TEST(DirModel, ObtainPourerNestsEachValueUnderTheOneBefore) {
  const std::string root = MakeTree();
  // The same directory is also offered as a ready pourer and as a value with a text form, to show
  // that all three kinds of base lead to the same place.
  auto* pourer = NewDirectoryPourer(root + "/a").pourer;
  auto* stringer = driverbottom::New<fakes::TextStringer>(root + "/a");
  // An empty nested value stays in the same directory, and ../b climbs from a to its sibling b. A
  // base alone keeps its trailing slash, while a further value yields a path without a doubled
  // one. A missing level and a plain file fail with different messages.
  const std::vector<std::pair<ValueList, std::string>> cases = {
      {{root + "/a", "b", "c"}, root + "/a/b/c"},
      {{root + "/a", "", "b"}, root + "/a/b"},
      {{root + "/a", "../b"}, root + "/b"},
      {{root + "/a/"}, root + "/a/"},
      {{root + "/a/", "b"}, root + "/a/b"},
      {{Value(pourer), "b"}, root + "/a/b"},
      {{Value(stringer), Value(driverbottom::New<fakes::TextStringer>("b"))}, root + "/a/b"},
      {{3.0}, "stop: cannot handle base path number\n"},
      {{Value()}, "stop: cannot handle base path <nil>\n"},
      {{"a/b"}, "stop: cannot use non-abs path here: a/b\n"},
      {{""}, "stop: cannot use non-abs path here: \n"},
      {{root + "/a", "/b"}, "stop: cannot use abs path here: /b\n"},
      {{root + "/a", 2.0}, "stop: cannot handle nested path number\n"},
      {{root + "/a", "b", "none"}, "stop: stat " + root + "/a/b/none: No such file or directory"},
      {{root, "f"}, "stop: " + root + "/f not a directory"},
  };
  for (const auto& [paths, want] : cases) EXPECT_EQ(Obtain(paths), want) << want;
}

TEST(DirModel, PourerIsWorkedOutOnce) {
  const std::string root = MakeTree();
  DirModel* model = NewDirModel(nullptr, {root + "/a"});
  model->ObtainPourer();
  DirectoryPourer* first = model->Pourer();
  model->ObtainPourer();
  // The same pointer shows that the second call did not build another pourer.
  EXPECT_EQ(model->Pourer(), first);
  std::vector<std::string> log;
  fakes::RecordingDest dest(&log);
  model->PourAll(&dest);
  // Only directories appear because the tree's one file, f, lies outside a; the nested directory
  // is named by its path from a.
  EXPECT_EQ(log, (std::vector<std::string>{"relative b", "relative b/c"}));
}

TEST(DirModel, DumpShowsEachPathWithTheWorkingDirectoryHidden) {
  char buffer[4096];
  // The dump hides the working directory, so the test needs the real one to build a path that
  // starts with it.
  const std::string cwd = getcwd(buffer, sizeof buffer);
  fakes::Services services;
  auto* expr = driverbottom::New<fakes::ConstExpr>(Value(1.0), nullptr, "one");
  DirModel* model = NewDirModel(services.At(4),
                                {cwd + "/site", Value(expr), 2.0, Value(driverbottom::New<fakes::TextStringer>("t"))});
  fakes::RecordingWriter writer;
  model->DumpTo(writer);
  // The four values take the four ways to a text in turn: a text itself, a description, the type
  // name of a number, and a text form.
  EXPECT_EQ(writer.lines, (std::vector<std::string>{"DirModel", "{", "path: <HOME>/site", "path: Const[one]",
                                                    "path: number", "path: t", "}"}));
  EXPECT_EQ(model->ShortDescription(), "DirModel[]");
}

}  // namespace
}  // namespace files
