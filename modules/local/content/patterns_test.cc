// Exclude patterns: the matcher's rules, its refusals, and the same names left out by the real
// rsync given the rendered arguments.
#include "content/patterns.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;
using local::content::Patterns;

// Compiles patterns that the calling test takes to be valid. EXPECT_FALSE records a failure
// without stopping the test; the Patterns returned is then an empty one, because Compile writes
// its result only when every text is accepted.
Patterns compiled(const std::vector<std::string>& texts) {
  Patterns p;
  driverbottom::Error err = Patterns::Compile(texts, &p);
  EXPECT_FALSE(err) << err.Text();
  return p;
}

// One question to Excludes and its wanted answer. isDir describes the last component of path only;
// Excludes takes the levels before it to be directories.
struct matchCase {
  std::vector<std::string> patterns;
  std::string path;
  bool isDir;
  bool excluded;
};

TEST(Patterns, Matches) {
  const matchCase cases[] = {
      {{".git"}, ".git", true, true},
      {{".git"}, "a/b/.git", true, true},
      {{".git"}, "a/.git/config", false, true},  // inside an excluded directory
      {{".git"}, ".gitignore", false, false},
      {{"*.swp"}, "x/y/.f.swp", false, true},
      {{"*.swp"}, "x.swp/y", false, true},
      {{"*.swp"}, "swp", false, false},
      {{"node_modules/"}, "web/node_modules", true, true},
      {{"node_modules/"}, "web/node_modules", false, false},  // a file of that name stays
      {{"node_modules/"}, "web/node_modules/x/y.js", false, true},
      {{"/build"}, "build", false, true},
      {{"/build"}, "src/build", false, false},
      {{"/build/"}, "build", false, false},
      {{"/build/"}, "build/out.o", false, true},
      {{"cache/tmp"}, "cache/tmp", true, true},
      {{"cache/tmp"}, "var/cache/tmp", true, true},
      {{"cache/tmp"}, "var/xcache/tmp", true, false},
      {{"/cache/tmp"}, "var/cache/tmp", true, false},
      {{"a*c"}, "abc", false, true},
      {{"a*c"}, "ac", false, true},
      {{"a/*/c"}, "a/b/c", false, true},
      {{"a/*/c"}, "a/b/d/c", false, false},
      {{"a/**/c"}, "a/b/d/c", false, true},
      {{"a/**/c"}, "a/c", false, false},
      {{"a/**"}, "a/b/c", false, true},
      {{"/**.log"}, "deep/er/x.log", false, true},
      {{"file?.txt"}, "file1.txt", false, true},
      {{"file?.txt"}, "file10.txt", false, false},
      {{"file?.txt"}, "file/.txt", false, false},
      {{"[abc].conf"}, "b.conf", false, true},
      {{"[abc].conf"}, "d.conf", false, false},
      {{"[a-c]x"}, "cx", false, true},
      {{"[!a-c]x"}, "cx", false, false},
      {{"[^a-c]x"}, "dx", false, true},
      {{"[]]x"}, "]x", false, true},
      {{"[*]"}, "*", false, true},
      {{"[*]"}, "a", false, false},
      {{"a b"}, "dir/a b", false, true},
      {{"x", "y/"}, "y", true, true},
      {{"x", "y/"}, "z", true, false},
  };
  for (const matchCase& c : cases) {
    // The trace reads patterns.front(), so each case needs at least one pattern; the empty list is
    // tested after the loop.
    SCOPED_TRACE(c.patterns.front() + " on " + c.path);
    EXPECT_EQ(compiled(c.patterns).Excludes(c.path, c.isDir), c.excluded);
  }
  Patterns none = compiled({});
  EXPECT_TRUE(none.Empty());
  EXPECT_FALSE(none.Excludes("a", false));
  // The entry alone: a walk that skips an excluded directory asks only of what it enters.
  EXPECT_FALSE(compiled({".git"}).ExcludesEntry("a/.git/config", false));
}

// The first case has a valid pattern before the empty one, which shows that the message names the
// pattern at fault and not the first in the list. "[]" counts as unclosed because a "]" directly
// after the "[" is a member of the class.
TEST(Patterns, RefusesMalformedOnesNamingThem) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"ok", ""}, "malformed exclude pattern \"\": it is empty"},
      {{"/"}, "malformed exclude pattern \"/\": it names no entry"},
      {{"a//b"}, "malformed exclude pattern \"a//b\": it has an empty level"},
      {{std::string("a\0b", 3)}, "malformed exclude pattern \"a\\#000b\": it holds a NUL byte"},
      {{"[abc"}, "malformed exclude pattern \"[abc\": a \"[\" is not closed"},
      {{"[]"}, "malformed exclude pattern \"[]\": a \"[\" is not closed"},
      {{"a[/]b"}, "malformed exclude pattern \"a[/]b\": a class cannot hold \"/\""},
      {{"[[:alpha:]]"}, "malformed exclude pattern \"[[:alpha:]]\": named classes"},
      {{"a\\*"}, "malformed exclude pattern \"a\\*\": a backslash is not allowed"},
      {{"dir/***"}, "malformed exclude pattern \"dir/***\": more than two"},
  };
  for (const auto& [texts, want] : cases) {
    SCOPED_TRACE(want);
    Patterns p;
    driverbottom::Error err = Patterns::Compile(texts, &p);
    ASSERT_TRUE(err);
    // rfind with position 0 can match only at the start, so want is compared as a prefix and may
    // leave out the end of a long message.
    EXPECT_EQ(err.Text().rfind(want, 0), 0u) << err.Text();
  }
}

// "/build/" keeps both slashes here: the arguments come from the texts as given, not from the
// compiled elements, where the slashes have become the flags anchored and dirOnly.
TEST(Patterns, RendersRsyncArguments) {
  EXPECT_EQ(compiled({"*.swp", "/build/", "- odd", "!"}).RsyncArguments(),
            (std::vector<std::string>{"--exclude=*.swp", "--exclude=/build/", "--filter=- - odd", "--filter=- !"}));
}

// The real rsync, against the matcher.

struct scratch {
  fs::path root;
  scratch() {
    std::string tmpl = (fs::temp_directory_path() / "patterns-XXXXXX").string();
    // mkdtemp writes the final name over the XXXXXX in place, which is why it gets the buffer of a
    // local, writable string.
    root = mkdtemp(tmpl.data());
  }
  // Runs also when a failed ASSERT returns from the test early, so the tree does not stay behind.
  ~scratch() { fs::remove_all(root); }
};

void makeFile(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << p.filename().string();
}

// Runs argv[0], found through PATH, and waits for it. No shell reads the arguments, so "*", "!"
// and "a b" arrive unchanged. The result is the exit status, 127 when the program cannot be
// started, or -1 when it did not exit normally, such as by a signal.
int run(const std::vector<std::string>& argv) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // _exit and not exit: the child is a copy of the test process and must not run its exit
    // handlers or write out its buffered output a second time.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every path under root, relative, directories marked with a trailing "/".
std::set<std::string> listing(const fs::path& root) {
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), root).string();
    // is_directory follows symbolic links, so the second test is what lists a link to a directory
    // as a plain entry, without the "/".
    out.insert(it->is_directory() && !it->is_symlink() ? rel + "/" : rel);
  }
  return out;
}

const char* const kTree[] = {
    ".git/config",
    ".git/objects/ab",
    ".gitignore",
    "a.swp",
    "sub/b.swp",
    "sub/.git",
    "node_modules/x",
    "web/node_modules",
    "web/node_modules.d/y",
    "lib/node_modules/z",
    "build/out.o",
    "src/build/keep",
    "cache/tmp/t",
    "var/cache/tmp/t",
    "var/xcache/tmp/t",
    "a/b/c",
    "a/b/d/c",
    "a/c",
    "logs/deep/x.log",
    "file1.txt",
    "file10.txt",
    "b.conf",
    "d.conf",
    "]x",
    "*",
    "a b",
    "dir/a b",
    "- odd",
    "+ odd",
    "!",
    "café",
    "caf?",
    "x.swp/inner",
    "keep/me",
    "x/a/b/c",
    "x/a/q/r/c",
    "deep/x/a/c",
};

// For each list, the real rsync copies src to dst with the rendered arguments, while the matcher
// alone works out which entries should be there; the two sets must be equal.
TEST(Patterns, RsyncExcludesTheSameNames) {
  if (run({"sh", "-c", "command -v rsync >/dev/null"}) != 0)
    GTEST_SKIP() << "rsync is not installed (scripts/deps.sh installs it)";
  const std::vector<std::vector<std::string>> lists = {
      {".git", "*.swp", "node_modules/"},
      {"/build", "cache/tmp", "file?.txt", "[abc].conf"},
      {"/build/", "a/*/c", "[]]x", "[*]", "a b"},
      {"a/**/c", "/**.log", "- odd", "+ odd", "!"},
      {"a/**", "caf?", "[!a-c].conf", "*/inner"},
      {"caf??", "/*"},
      {"[^.]*"},
      {"**.log", "x/a/**/c", "b/c"},
      {"a/**/c/", "*/a/c", "**/b"},
  };
  scratch s;
  for (const char* path : kTree) makeFile(s.root / "src" / path);
  // Taken once, as the loop writes only below dst and the source stays the same for each list.
  std::set<std::string> all = listing(s.root / "src");
  for (const auto& list : lists) {
    SCOPED_TRACE(testing::PrintToString(list));
    Patterns p = compiled(list);
    fs::path dst = s.root / "dst";
    fs::remove_all(dst);
    // An excluded name already at the destination is protected from --delete, and anything
    // the source does not have is removed, as a prune does.
    fs::create_directories(dst);
    // "stale/old" has no counterpart in the source, so it survives --delete only where a pattern
    // covers it.
    makeFile(dst / "stale/old");
    makeFile(dst / "sub/b.swp");
    std::vector<std::string> argv = {"rsync", "-a", "--delete"};
    for (const std::string& arg : p.RsyncArguments()) argv.push_back(arg);
    // With the trailing "/" rsync copies the contents of src and not src itself, so an anchored
    // pattern such as "/build" starts at the same root as the paths from listing.
    argv.push_back((s.root / "src").string() + "/");
    argv.push_back(dst.string() + "/");
    ASSERT_EQ(run(argv), 0);

    std::set<std::string> want;
    for (const std::string& entry : all) {
      bool isDir = entry.back() == '/';
      // The matcher takes the kind of an entry as a flag and the path without its mark: "build/"
      // is asked as "build" with isDir true.
      std::string rel = isDir ? entry.substr(0, entry.size() - 1) : entry;
      if (!p.Excludes(rel, isDir)) want.insert(entry);
    }
    // What the matcher protects at the destination, with the directory that holds it.
    for (const std::string extra : {"stale/old", "sub/b.swp"}) {
      if (!p.Excludes(extra, false)) continue;
      want.insert(extra);
      // The part up to and including the first "/", so "stale/old" also adds "stale/". For "sub/"
      // this may repeat an entry, which the set absorbs.
      want.insert(extra.substr(0, extra.find('/') + 1));
    }
    EXPECT_EQ(listing(dst), want);
  }
}

}  // namespace
