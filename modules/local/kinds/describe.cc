// What `morvel --describe` tells about the local module's kinds (docs/local.md and
// docs/fleet.md have the whole story).
#include "kinds/describe.h"

namespace local {

driverbottom::Describer* NewDescriber() {
  using driverbottom::Help;
  return driverbottom::New<driverbottom::HelpTable>(std::vector<driverbottom::HelpTable::Entry>{
      {"blank", "Directory",
       Help{"a directory of this machine (or of every machine of a Host group), with the files poured into it",
            "ensure Directory \"site\" => dir\n  path <- \"/srv/www/site\"\n  @teardown empty",
            {{"path", "absolute path of the directory; \"/\" is refused"},
             {"mode", "optional: octal permission bits, e.g. \"0755\""},
             {"fileMode", "optional: the bits of every file a copy into it writes"},
             {"prune", "optional: true: a copy into it removes what its source does not have"},
             {"exclude", "optional: name patterns (rsync's rules) a copy into it neither writes nor removes"},
             {"host", "optional: a Host group; the line then acts on each of its machines"},
             {"@teardown", "preserve | empty | delete"}},
            "For ensure and find; files.copy pours a directory source into it. Locked for the run."}},
      {"blank", "PolicyFile",
       Help{"a JSON file holding every policy document attached to it in this run",
            "ensure PolicyFile \"grants\" => grants\n  dir <- root\n  file <- \"policy.json\"\nattachPolicy grants readers",
            {{"dir", "absolute path of the directory holding the file"},
             {"file", "the file's name in dir"},
             {"path", "instead of dir and file: the file's absolute path"},
             {"host", "optional: a Host group; the file is written on each of its machines"},
             {"@teardown", "preserve | delete"}},
            "Rewritten atomically on every attachment; untouched when its content would not change."}},
      {"blank", "Text",
       Help{"a text made of parts joined by a separator",
            "coin Text \"banner\" => banner\n  parts <- [\"deployed to\", root]\n  sep <- \" \"",
            {{"parts", "a list of texts and numbers (lists are flattened)"},
             {"sep", "optional: the separator, empty by default"}},
            "For coin; show prints it."}},
      {"blank", "Command",
       Help{"a program run at its line, every time or only where a line it waits for changed something",
            "ensure Command \"reload\"\n  argv <- [\"nginx\", \"-s\", \"reload\"]\n  when <- [conf]\n  @teardown preserve",
            {{"argv", "the program and its arguments, a list (never read by a shell)"},
             {"when", "optional: values of earlier lines; it runs only where one of them changed something"},
             {"environment", "optional: a map of NAME <- value, all the program gets (PATH is fixed unless given)"},
             {"timeout", "optional: seconds; then its process group is ended and the machine fails"},
             {"host", "optional: a Host group; it runs on each machine of the group"},
             {"@teardown", "preserve (a teardown runs nothing)"}},
            "A non-zero exit status fails the machine (this machine: the run stops with status 1)."}},
      {"blank", "Release",
       Help{"a directory of releases, one of them live through the link root/current, on this machine or on every "
            "machine of a Host group at once",
            "ensure Release \"site\" => rel\n  root <- \"/srv/site\"\n  @teardown preserve\nfiles.copy content rel",
            {{"root", "absolute path: ROOT/releases/ID holds each release, ROOT/current the live one"},
             {"keep", "optional: how many finished releases to keep, at least 1 (default 5)"},
             {"check", "optional: an argument vector run on each machine after the switch; a failure switches back"},
             {"checkTimeout", "optional: the seconds the check may take (default 10)"},
             {"host", "optional: a Host group; every machine receives the release, then all switch together"},
             {"@teardown", "preserve | delete"}},
            "For ensure and find. files.copy pours a new release (identical files are hard links to the current "
            "one's) and then switches; --rollback switches back to the release before. See docs/releases.md."}},
      {"blank", "Host",
       Help{"a group of machines reached over ssh, for the host property of Directory and PolicyFile",
            "ensure Host \"web\" => web\n  addresses <- [\"10.0.0.11\", \"web3.example.org\"]",
            {{"addresses", "a list of host names or addresses, or one text of them separated by spaces or commas"},
             {"user", "optional: the ssh user"},
             {"port", "optional: the ssh port, 1 to 65535"},
             {"identity", "optional: absolute path of a private key file"},
             {"known_hosts", "optional: absolute path of the known_hosts file to verify against"},
             {"@teardown", "preserve (a group is never torn down)"}},
            "Host keys are verified; --parallel N sets how many machines are worked on at once."}},
  });
}

}  // namespace local
