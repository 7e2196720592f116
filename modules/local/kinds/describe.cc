// What `morvel --describe` tells about the local module's kinds (docs/local.md and
// docs/fleet.md have the whole story).
#include "kinds/describe.h"

namespace local {

// Builds the help table behind `morvel --describe` for kinds of the local module, out of fixed
// text alone: no machine is asked, no script value is evaluated and no kind is called. Each entry
// pairs the word "blank" and a kind's name with a Help that holds a summary, a sample script, rows
// of property and meaning, and a closing note. Nothing ties these texts to the code they describe,
// so a property or teardown mode changed in a kind has to be changed here by hand. Directory's
// "preserve | empty | delete", for instance, repeats the modes that its Mint accepts in
// directory.cc. Every call makes a new table.
driverbottom::Describer* NewDescriber() {
  using driverbottom::Help;
  // The braces fill Help by position, so the order summary, sample, property rows, note must hold:
  // the summary, sample and note are all plain strings, and two of them swapped would still
  // compile. Neighbouring literals join with nothing between them, which is why a piece that
  // breaks mid-sentence ends in a space; a comma slipped in there would start the next field
  // instead. In a sample, \n ends a script line and the spaces after it are the script's own
  // nesting: two put path under ensure File, four put port under values. A row may cover two
  // properties that share one meaning, as "owner, group" does. The {{ name }} in File's template
  // row is literal text, not an initializer.
  return driverbottom::New<driverbottom::HelpTable>(std::vector<driverbottom::HelpTable::Entry>{
      {"blank", "Directory",
       Help{"a directory of this machine (or of every machine of a Host group), with the files poured into it",
            "ensure Directory \"site\" => dir\n  path <- \"/srv/www/site\"\n  @teardown empty",
            {{"path", "absolute path of the directory; \"/\" is refused"},
             {"mode", "optional: octal permission bits, e.g. \"0755\""},
             {"fileMode", "optional: the bits of every file a copy into it writes"},
             {"owner, group", "optional: the directory's owner and group (names or numbers)"},
             {"fileOwner, fileGroup", "optional: the owner and group of every file a copy into it writes"},
             {"host", "optional: a Host group; the line then acts on each of its machines"},
             {"@teardown", "preserve | empty | delete"}},
            "For ensure and find; files.copy pours a directory source into it. Locked for the run."}},
      {"blank", "PolicyFile",
       Help{"a JSON file holding every policy document attached to it in this run",
            "ensure PolicyFile \"grants\" => grants\n  dir <- root\n  file <- \"policy.json\"\nattachPolicy grants readers",
            {{"dir", "absolute path of the directory holding the file"},
             {"file", "the file's name in dir"},
             {"path", "instead of dir and file: the file's absolute path"},
             {"owner, group", "optional: the file's owner and group (names or numbers)"},
             {"host", "optional: a Host group; the file is written on each of its machines"},
             {"@teardown", "preserve | delete"}},
            "Rewritten atomically on every attachment; untouched when its content would not change."}},
      {"blank", "File",
       Help{"a file whose content the script gives: a text, or a template beside the scripts with its values",
            "ensure File \"site\" => site\n  path <- \"/etc/nginx/sites-enabled/site.conf\"\n  template <- "
            "\"site.conf.tmpl\"\n  values <- {}\n    port <- 8080\n  owner <- \"www-data\"\n  @teardown delete",
            {{"path", "absolute path of the file"},
             {"content", "the file's text (or template)"},
             {"template", "a file relative to the script's folder; {{ name }} is replaced by its value"},
             {"values", "a map of the values the template uses (a nested map gives NAME.KEY)"},
             {"mode", "optional: octal permission bits; a replaced file keeps its own when unset"},
             {"owner, group", "optional: names or numbers, looked up where the file lives"},
             {"host", "optional: a Host group; the file is written on each of its machines"},
             {"@teardown", "preserve | delete"}},
            "For ensure and find. Written atomically; an identical file is left untouched; a link at the path is "
            "replaced, never followed."}},
      {"blank", "Link",
       Help{"a symbolic link",
            "ensure Link \"current\"\n  path <- \"/srv/site/current\"\n  target <- \"releases/42\"\n  @teardown delete",
            {{"path", "absolute path of the link"},
             {"target", "what the link holds, as it is"},
             {"owner, group", "optional: the link's own owner and group"},
             {"host", "optional: a Host group; the link is made on each of its machines"},
             {"@teardown", "preserve | delete (the link only, never what it points to)"}},
            "For ensure and find. Made or changed atomically; a file or directory at the path is refused."}},
      {"blank", "Text",
       Help{"a text made of parts joined by a separator",
            "coin Text \"banner\" => banner\n  parts <- [\"deployed to\", root]\n  sep <- \" \"",
            {{"parts", "a list of texts and numbers (lists are flattened)"},
             {"sep", "optional: the separator, empty by default"}},
            "For coin; show prints it."}},
      {"blank", "Host",
       Help{"a group of machines reached over ssh, for the host property of Directory, PolicyFile, File and Link",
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
