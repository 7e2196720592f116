// What every Machine must answer, checked the same way on each implementation: the unit test
// runs it on this machine, the fleet test on a machine of a real sshd host. root is an empty
// scratch directory on the machine, and run runs a shell command there (to lay out fixtures).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "place/machine.h"

namespace local::contract {

// The texts of done's changes (recorded) and notes, in order, each with its kind.
inline std::vector<std::string> LinesOf(const Done& done) {
  std::vector<std::string> lines;
  for (const Done::Line& line : done.lines) lines.push_back((line.recorded ? "change: " : "note: ") + line.text);
  return lines;
}

// Running a program: by its argument vector, never read by a shell; in "/", with exactly the
// environment given (values with quotes, spaces and newlines arrive as they are); its output
// and errors together, in order; a timeout ends its whole process group. root is an empty
// scratch directory, as for CheckMachineContract; it needs no root privileges.
inline void CheckRunProgram(Machine& m, const std::string& root, const std::function<void(const std::string&)>& run) {
  const std::pair<std::string, std::string> path = {"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"};
  Program shown{{"sh", "-c",
                 "pwd; printf '[%s]' \"$A\" \"$B\" \"$0\"; echo; env | cut -d= -f1 | sort | tr '\\n' ' '; "
                 "echo; echo to-errors >&2; exit 3",
                 "it's $HOME"},
                {path, {"A", "x y\nz"}, {"B", "it's \"$HOME\"; `id`"}}};
  Ran ran = m.RunProgram(shown);  // (sh exports PWD by itself)
  EXPECT_EQ(ran.error, "");
  EXPECT_EQ(ran.status, 3);
  EXPECT_FALSE(ran.timedOut);
  EXPECT_EQ(ran.output, "/\n[x y\nz][it's \"$HOME\"; `id`][it's $HOME]\nA B PATH PWD z \nto-errors\n");

  struct {
    std::vector<std::string> argv;
    int status;
    std::string output, error;
  } cases[] = {
      {{"printf", "%s|", "a b", "*", "$x", ""}, 0, "a b|*|$x||", ""},
      // No other descriptor is inherited (3: the listing of the directory itself).
      {{"sh", "-c", "cd /proc/self/fd && echo *"}, 0, "0 1 2 3\n", ""},
      {{"/bin/sh", "-c", "kill -9 $$"}, 137, "", ""},
      {{"no-such-program-here"}, -1, "", "cannot run no-such-program-here: no program of that name in PATH"},
      {{root + "/none"}, -1, "", "cannot run " + root + "/none: it is not an executable file"},
  };
  for (const auto& c : cases) {
    Ran r = m.RunProgram({c.argv, {path}});
    EXPECT_EQ(r.error, c.error) << c.argv[0];
    if (!c.error.empty()) continue;
    EXPECT_EQ(r.status, c.status) << c.argv[0];
    EXPECT_EQ(r.output, c.output) << c.argv[0];
  }

  // Only the last bytes of a long output are kept.
  Ran lots = m.RunProgram({{"sh", "-c", "head -c 300000 /dev/zero | tr '\\0' x; echo end"}, {path}});
  EXPECT_EQ(lots.output.size(), Ran::kOutputKept);
  EXPECT_EQ(lots.dropped, 300004 - Ran::kOutputKept);
  EXPECT_EQ(lots.output.substr(lots.output.size() - 5), "xend\n");

  // A timeout ends the program and what it started in the background.
  Ran slow = m.RunProgram({{"sh", "-c", "sleep 30 & echo $! >'" + root + "/background'; wait"}, {path}, 0.3});
  EXPECT_TRUE(slow.timedOut);
  EXPECT_EQ(slow.error, "");
  run("p=$(cat '" + root + "/background'); for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do "
      "s=$(cut -d' ' -f3 /proc/$p/stat 2>/dev/null) || exit 0; [ \"$s\" = Z ] && exit 0; sleep 0.1; done; exit 1");
}

inline void CheckMachineContract(Machine& m, const std::string& root,
                                 const std::function<void(const std::string&)>& run) {
  using Kind = Entry::Kind;
  run("cd '" + root + "' && mkdir -m 0750 dir && printf old >file && chmod 0640 file && ln -s x/y link && mkfifo fifo");
  int depth = 0;
  for (char ch : root) depth += ch == '/';

  // Examine: an lstat, never through a link.
  struct {
    const char* name;
    Kind kind;
    unsigned bits;
  } entries[] = {{"none", Kind::Missing, 0},
                 {"dir", Kind::Directory, 0750},
                 {"file", Kind::File, 0640},
                 {"fifo", Kind::Other, 0644}};
  for (const auto& c : entries) {
    Entry e = m.Examine(root + "/" + c.name);
    EXPECT_EQ(e.error, "") << c.name;
    EXPECT_EQ(static_cast<int>(e.kind), static_cast<int>(c.kind)) << c.name;
    if (c.kind != Kind::Missing && c.kind != Kind::Other) {
      EXPECT_EQ(e.bits, c.bits) << c.name;
    }
  }
  Entry link = m.Examine(root + "/link");
  EXPECT_EQ(static_cast<int>(link.kind), static_cast<int>(Kind::Link));
  EXPECT_EQ(link.target, "x/y");

  // Where a file could not be written: under a link or a file, never under a directory or where
  // nothing is yet. Examining several paths answers each in order.
  std::vector<Entry> each = m.ExamineEach({root + "/dir", root + "/none", root + "/link", root + "/file"});
  ASSERT_EQ(each.size(), 4u);
  EXPECT_EQ(m.WriteRefusal(root + "/dir/f", each[0]), "");
  EXPECT_EQ(m.WriteRefusal(root + "/none/f", each[1]), "");
  EXPECT_NE(m.WriteRefusal(root + "/link/f", each[2]), "");
  EXPECT_EQ(each[2].target, "x/y");
  EXPECT_NE(m.WriteRefusal(root + "/file/f", each[3]), "");

  // The levels of a directory path: the first missing, the first blocked, or the bits.
  struct {
    std::string path;
    int missing, blocked;
    unsigned bits;
  } levels[] = {{root + "/a/b", depth + 1, 0, 0}, {root + "/file/b", 0, depth + 1, 0}, {root + "/dir", 0, 0, 0750}};
  for (const auto& c : levels) {
    Levels l = m.ExamineLevels(c.path);
    EXPECT_EQ(l.error, "") << c.path;
    EXPECT_EQ(l.missingLevel, c.missing) << c.path;
    EXPECT_EQ(l.blockedLevel, c.blocked) << c.path;
    EXPECT_EQ(l.bits, c.bits) << c.path;
  }

  // Making a directory: each level made, then the bits; a second time nothing.
  const std::string made = root + "/m/n";
  Done first = m.MakeDirectory(made, true, 0700);
  EXPECT_EQ(first.error, "");
  EXPECT_EQ(LinesOf(first), (std::vector<std::string>{"change: created the directory " + root + "/m",
                                                      "change: created the directory " + made,
                                                      "change: set the mode of " + made + " to 0700"}));
  EXPECT_EQ(m.ExamineLevels(made).bits, 0700u);
  EXPECT_TRUE(m.MakeDirectory(made, true, 0700).lines.empty());
  EXPECT_EQ(m.MakeDirectory(root + "/file", false, 0).error, root + "/file exists and is not a directory");
  EXPECT_EQ(m.MakeDirectory(root + "/link", false, 0).error, root + "/link exists and is not a directory");

  // Writing a file: a replaced one keeps its mode and owner; the same content leaves it alone;
  // only where missing leaves anything there alone.
  run("chown 65534:65534 '" + root + "/file'");
  const std::string file = root + "/file";
  Done wrote = m.WriteFile(file, "new\n", false, "wrote it", corebottom::PathChange::WRITTEN);
  EXPECT_EQ(wrote.error, "");
  EXPECT_EQ(LinesOf(wrote), std::vector<std::string>{"change: wrote it"});
  Entry replaced = m.Examine(file);
  EXPECT_EQ(replaced.bits, 0640u);
  EXPECT_EQ(replaced.uid, 65534u);
  EXPECT_EQ(replaced.gid, 65534u);
  EXPECT_EQ(m.ReadSmallFile(file).content, "new\n");
  EXPECT_TRUE(m.WriteFile(file, "new\n", false, "wrote it", corebottom::PathChange::WRITTEN).lines.empty());
  EXPECT_TRUE(m.WriteFile(file, "other\n", true, "created it", corebottom::PathChange::CREATED).lines.empty());
  EXPECT_EQ(m.ReadSmallFile(file).content, "new\n");
  EXPECT_EQ(LinesOf(m.WriteFile(root + "/dir/new", "x", true, "created it", corebottom::PathChange::CREATED)),
            std::vector<std::string>{"change: created it"});
  EXPECT_NE(m.WriteFile(root + "/dir", "x", false, "wrote it", corebottom::PathChange::WRITTEN).error, "");
  EXPECT_FALSE(m.ReadSmallFile(root + "/none").present);

  // Setting bits: only when they differ, never through a link.
  EXPECT_EQ(LinesOf(m.SetBits(file, 0600)), std::vector<std::string>{"change: set the mode of " + file + " to 0600"});
  EXPECT_EQ(m.Examine(file).bits, 0600u);
  EXPECT_TRUE(m.SetBits(file, 0600).lines.empty());
  EXPECT_EQ(m.SetBits(root + "/link", 0600).error, root + "/link is a symbolic link; refusing to follow it");
  EXPECT_EQ(m.Examine(root + "/link").kind, Kind::Link);

  // Locking a destination changes nothing.
  Done locked = m.Lock(root + "/dir");
  EXPECT_EQ(locked.error, "");
  EXPECT_TRUE(locked.lines.empty());

  // Removing a file.
  EXPECT_EQ(LinesOf(m.RemoveFile(root + "/dir/new")), std::vector<std::string>{"change: removed " + root + "/dir/new"});
  EXPECT_TRUE(m.RemoveFile(root + "/dir/new").lines.empty());
  EXPECT_FALSE(m.Examine(root + "/dir/new").kind != Kind::Missing);

  // A tree: what a teardown finds, then removed as asked.
  run("cd '" + root + "' && mkdir -p t/a && touch t/a/b t/c");
  Tree tree = m.ExamineTree(root + "/t");
  EXPECT_EQ(static_cast<int>(tree.kind), static_cast<int>(Tree::Kind::Directory));
  EXPECT_EQ(tree.entries, (std::vector<std::string>{"a", "a/b", "c"}));
  EXPECT_TRUE(tree.mounts.empty());
  EXPECT_EQ(static_cast<int>(m.ExamineTree(root + "/file").kind), static_cast<int>(Tree::Kind::NotDirectory));
  EXPECT_EQ(static_cast<int>(m.ExamineTree(root + "/none").kind), static_cast<int>(Tree::Kind::Missing));
  EXPECT_EQ(LinesOf(m.RemoveTree(root + "/t", TreeRemoval::Empty)),
            std::vector<std::string>{"note: kept " + root + "/t: it is not empty"});
  EXPECT_EQ(LinesOf(m.RemoveTree(root + "/t", TreeRemoval::Delete)),
            std::vector<std::string>{"change: removed " + root + "/t and everything in it"});
  EXPECT_EQ(LinesOf(m.RemoveTree(root + "/m/n", TreeRemoval::Empty)),
            std::vector<std::string>{"change: removed the empty directory " + root + "/m/n"});
  EXPECT_TRUE(m.RemoveTree(root + "/t", TreeRemoval::Delete).lines.empty());
  EXPECT_EQ(m.RemoveTree(root + "/file", TreeRemoval::Delete).error, root + "/file exists and is not a directory");

  // ---- Releases ----
  const std::string rel = root + "/rel";
  ReleaseRoot none = m.ExamineReleases(rel);
  EXPECT_EQ(none.error, "");
  EXPECT_EQ(static_cast<int>(none.root.kind), static_cast<int>(Kind::Missing));
  run("mkdir -p '" + rel + "/releases/a' '" + rel + "/releases/b.unfinished' && touch '" + rel +
      "/releases/b.unfinished/f' && ln -s a '" + rel + "/releases/alink'");
  ReleaseRoot found = m.ExamineReleases(rel);
  EXPECT_EQ(found.names, (std::vector<std::string>{"a", "b.unfinished"})) << "directories only, never a link";
  EXPECT_EQ(static_cast<int>(found.current.kind), static_cast<int>(Kind::Missing));
  // Finishing and switching, once; switching to another; never to what is not a release.
  EXPECT_EQ(LinesOf(m.SwitchRelease(rel, "b")),
            (std::vector<std::string>{"change: finished the release " + rel + "/releases/b",
                                      "change: switched " + rel + "/current to releases/b"}));
  EXPECT_EQ(m.Examine(rel + "/current").target, "releases/b");
  EXPECT_EQ(m.ExamineReleases(rel).names, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(m.SwitchRelease(rel, "b").lines.empty());
  EXPECT_EQ(LinesOf(m.SwitchRelease(rel, "a")),
            std::vector<std::string>{"change: switched " + rel + "/current to releases/a"});
  EXPECT_EQ(m.SwitchRelease(rel, "none").error,
            "cannot switch " + rel + "/current to releases/none: " + rel + "/releases/none is not a directory");
  EXPECT_EQ(m.Examine(rel + "/current").target, "releases/a");
  run("rm '" + rel + "/current' && mkdir '" + rel + "/current'");
  EXPECT_EQ(m.SwitchRelease(rel, "b").error, rel + "/current is not a symbolic link; refusing to replace it");
  EXPECT_EQ(static_cast<int>(m.Examine(rel + "/current").kind), static_cast<int>(Kind::Directory));
  // A check: its status and output; one out of time is ended.
  CheckRun failed = m.RunCheck({"sh", "-c", "echo out; echo err >&2; exit 3"}, 10);
  EXPECT_EQ(failed.error, "");
  EXPECT_EQ(failed.status, 3);
  EXPECT_FALSE(failed.timedOut);
  EXPECT_EQ(failed.output, "out\nerr\n");
  EXPECT_EQ(m.RunCheck({"true"}, 10).status, 0);
  CheckRun slow = m.RunCheck({"sleep", "10"}, 1);
  EXPECT_TRUE(slow.timedOut);
  EXPECT_NE(slow.status, 0);
}

// Files, links and owners: owners looked up by name or number; a file written with its
// attributes, left alone when identical (same inode and time), keeping what the line does not
// set; links made, changed and removed without touching what they point to. Needs root (it
// gives files to nobody, 65534).
inline void CheckFileContract(Machine& m, const std::string& root, const std::function<void(const std::string&)>& run) {
  using Kind = Entry::Kind;
  using Lines = std::vector<std::string>;
  struct {
    const char *owner, *group;
    std::optional<uid_t> uid;
    std::optional<gid_t> gid;
    const char* error;
  } owners[] = {{"nobody", "nogroup", 65534, 65534, ""},
                {"65534", "", 65534, std::nullopt, ""},
                {"", "0", std::nullopt, 0, ""},
                {"no-such-user-here", "", std::nullopt, std::nullopt, "unknown user no-such-user-here"},
                {"", "no-such-group-here", std::nullopt, std::nullopt, "unknown group no-such-group-here"}};
  for (const auto& c : owners) {
    Owners o = m.LookUpOwners(c.owner, c.group);
    EXPECT_EQ(o.error, c.error) << c.owner << ":" << c.group;
    if (*c.error != '\0') continue;
    EXPECT_EQ(o.uid, c.uid) << c.owner;
    EXPECT_EQ(o.gid, c.gid) << c.group;
    EXPECT_EQ(o.self, 0u);
  }

  Attributes nobody;
  nobody.bits = 0640;
  nobody.uid = 65534;
  nobody.gid = 65534;
  nobody.ownerName = "nobody";
  nobody.groupName = "nogroup";
  const std::string file = root + "/conf";
  EXPECT_EQ(LinesOf(m.PutFile(file, "one\n", nobody)), Lines{"change: created " + file});
  Entry made = m.Examine(file);
  EXPECT_EQ(made.bits, 0640u);
  EXPECT_EQ(made.uid, 65534u);
  EXPECT_EQ(made.gid, 65534u);
  EXPECT_EQ(m.ReadSmallFile(file).content, "one\n");
  // Identical: nothing at all, the same inode and time; then only what differs is set.
  run("cd '" + root + "' && stat -c '%i %Y' conf >conf.was && sleep 0.01");
  EXPECT_TRUE(m.PutFile(file, "one\n", nobody).lines.empty());
  run("cd '" + root + "' && test \"$(stat -c '%i %Y' conf)\" = \"$(cat conf.was)\"");
  Attributes rootOwned = nobody;
  rootOwned.bits = 0600;
  rootOwned.uid = 0;
  rootOwned.ownerName = "root";
  EXPECT_EQ(LinesOf(m.PutFile(file, "one\n", rootOwned)),
            (Lines{"change: set the owner of " + file + " to root", "change: set the mode of " + file + " to 0600"}));
  run("cd '" + root + "' && test \"$(stat -c %i conf)\" = \"$(cut -d' ' -f1 conf.was)\"");
  // Replaced with nothing set: its mode and owner are kept.
  run("chown 65534:65534 '" + file + "'");
  EXPECT_EQ(LinesOf(m.PutFile(file, "two\n", Attributes{})), Lines{"change: wrote " + file});
  Entry kept = m.Examine(file);
  EXPECT_EQ(kept.bits, 0600u);
  EXPECT_EQ(kept.uid, 65534u);
  // A link at the path is replaced, never followed; a directory there is refused.
  run("cd '" + root + "' && printf target >aim && ln -s aim pointer && mkdir -p folder");
  EXPECT_EQ(LinesOf(m.PutFile(root + "/pointer", "mine\n", Attributes{})), Lines{"change: created " + root + "/pointer"});
  EXPECT_EQ(static_cast<int>(m.Examine(root + "/pointer").kind), static_cast<int>(Kind::File));
  EXPECT_EQ(m.ReadSmallFile(root + "/aim").content, "target");
  EXPECT_NE(m.PutFile(root + "/folder", "x", Attributes{}).error, "");

  // Links: made, left alone, changed, owned (the link itself), refused over a file, removed.
  const std::string link = root + "/current";
  EXPECT_EQ(LinesOf(m.PutLink(link, "aim", Attributes{})), Lines{"change: created the link " + link + " to aim"});
  EXPECT_TRUE(m.PutLink(link, "aim", Attributes{}).lines.empty());
  Attributes linkOwner;
  linkOwner.uid = 65534;
  linkOwner.ownerName = "nobody";
  EXPECT_EQ(LinesOf(m.PutLink(link, "conf", linkOwner)), Lines{"change: changed the link " + link + " to conf"});
  Entry l = m.Examine(link);
  EXPECT_EQ(static_cast<int>(l.kind), static_cast<int>(Kind::Link));
  EXPECT_EQ(l.target, "conf");
  EXPECT_EQ(l.uid, 65534u);
  EXPECT_EQ(m.Examine(file).uid, 65534u);  // set above, untouched through the link
  Attributes toRoot;
  toRoot.uid = 0;
  toRoot.ownerName = "root";
  EXPECT_EQ(LinesOf(m.SetAttributes(link, toRoot)), Lines{"change: set the owner of " + link + " to root"});
  EXPECT_EQ(m.Examine(link).uid, 0u);
  EXPECT_EQ(m.Examine(file).uid, 65534u);
  EXPECT_EQ(m.PutLink(file, "aim", Attributes{}).error, file + " exists and is a file, not a link");
  EXPECT_EQ(m.PutLink(root + "/folder", "aim", Attributes{}).error, root + "/folder exists and is a directory, not a link");
  EXPECT_EQ(LinesOf(m.RemoveLink(link)), Lines{"change: removed the link " + link});
  EXPECT_TRUE(m.RemoveLink(link).lines.empty());
  EXPECT_EQ(LinesOf(m.RemoveLink(file)), Lines{"note: kept " + file + ": it is not a link"});
  EXPECT_EQ(m.ReadSmallFile(file).content, "two\n");
  run("cd '" + root + "' && ! ls -A | grep -q '^\\.morvel-'");  // no temporary left
}

}  // namespace local::contract
