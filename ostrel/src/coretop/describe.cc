// What `morvel --describe` tells about the core module's verbs and functions.
#include "describe.h"

namespace coretop {

// Builds the help that describes the core module, as one table of fixed text. An entry is found by
// two strings: the place where a word may stand, such as top-level, target or policy-inner, and
// the word itself. That is how the nesting of the language shows up here: allow is listed under
// policy-statements, while action, condition and principal are listed under policy-inner, the
// lines nested in an allow. Nothing in the table is derived from the handlers, so a change to a
// verb's arguments or options has to be made here by hand as well.
driverbottom::Describer* NewDescriber() {
  using driverbottom::Help;
  // The parts of a Help are positional: a one-line summary, the usage text, pairs of an option and
  // its meaning, and closing notes. A part with nothing to tell is still written, as {} or "",
  // because leaving it out would shift the later parts into the wrong place. Usage texts carry
  // their own line breaks and indents: the one for ensure is four lines, with its property and
  // options two spaces in. Some notes repeat rules enforced in other code; for example, the
  // absolute BASE of files.dir is checked when DirModel works out its pourer, not when the line is
  // parsed.
  return driverbottom::New<driverbottom::HelpTable>(std::vector<driverbottom::HelpTable::Entry>{
      {"top-level", "target",
       Help{"a named group of lines deployed (or torn down) as a whole: morvel ... NAME",
            "  target site\n    ensure Directory \"site\" => dir\n      path <- root",
            {},
            "Its nested lines are the verbs of the core module and of other modules. Lines run in\n"
            "order in each mode: 1 finds what exists, 2 builds what should, 3 updates reality\n"
            "(when no error was reported), 4 tears down (--teardown), last line first."}},
      {"target", "ensure",
       Help{"make a resource of a kind exist as its properties say, or remove it",
            "ensure KIND \"name\" => var\n  PROPERTY <- value\n  @teardown preserve|empty|delete\n  @destroy",
            {{"@teardown", "how --teardown removes it (the kinds say which modes they take)"},
             {"@destroy", "with --destroy, remove it in the update"}},
            "KIND is registered by a module (local.so: Directory, PolicyFile, Host)."}},
      {"target", "find",
       Help{"find an existing resource of a kind without changing it", "find KIND \"name\" => var\n  PROPERTY <- value",
            {},
            "The resource is found in mode 1 and never updated or torn down."}},
      {"target", "coin",
       Help{"make a value of a kind from its properties (nothing in the world changes)",
            "coin KIND \"name\" => var\n  PROPERTY <- value",
            {},
            "local.so gives the kind Text."}},
      {"target", "env",
       Help{"the value of an environment variable (set it in an environment file, -e NAME)",
            "env \"NAME\" => var",
            {},
            "An unset variable is reported and the run changes nothing."}},
      {"target", "show",
       Help{"print a value's text form when the run reaches it", "show expression", {}, ""}},
      {"target", "files.dir",
       Help{"a directory tree of this machine, as a source of files for files.copy",
            "files.dir BASE \"sub\" ... => var",
            {},
            "BASE is an absolute path; each further argument is a relative sub-directory."}},
      {"target", "files.copy",
       Help{"pour every file of a source into a destination when reality is updated",
            "files.copy SOURCE DESTINATION",
            {},
            "SOURCE comes from files.dir; DESTINATION is, for example, an ensure Directory line."}},
      {"target", "policy",
       Help{"a policy document: statements of who may do what",
            "policy => var\n  allow \"ACTION\" \"RESOURCE\"\n    principal \"TYPE\" \"ID\"\n    condition \"KEY\" \"VALUE\"",
            {},
            "Its statements are allow lines; attachPolicy writes it to an attacher."}},
      {"target", "attachPolicy",
       Help{"attach a policy document to a resource that stores policies", "attachPolicy ATTACHER POLICY", {},
            "ATTACHER is, for example, an ensure PolicyFile line of local.so."}},
      {"policy-statements", "allow",
       Help{"a statement of a policy that allows actions on resources", "allow \"ACTION\" \"RESOURCE\"", {},
            "Nested lines: action, principal, condition."}},
      {"policy-inner", "action", Help{"one more action of the statement", "action \"ACTION\"", {}, ""}},
      {"policy-inner", "condition",
       Help{"a condition under which the statement applies", "condition \"KEY\" \"VALUE\"", {}, ""}},
      {"policy-inner", "principal", Help{"who the statement is about", "principal \"TYPE\" \"ID\"", {}, ""}},
      {"prop-interpreter", "PolicyStatements",
       Help{"reads the nested statement lines of a policy", "", {}, ""}},
      {"function-defn", "hours",
       Help{"a duration: a number of hours (postfix)", "2 hours", {}, ""}},
      {"function-defn", "join",
       Help{"one text of texts, numbers and lists of them, with nothing between the pieces (prefix)",
            "show (join [root, \"/\", \"site-\", 2026])", {}, "Binds more loosely than +: join 1 + 2 joins the sum."}},
  });
}

}  // namespace coretop
