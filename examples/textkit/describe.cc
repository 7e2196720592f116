// What `morvel --describe` tells about textkit's names. Optional for a module: without it,
// --describe lists the names with "(no description)". One HelpTable, provided while the module
// registers; the driver finds it among the values the module provides.
#include "textkit.h"

namespace textkit {

void RegisterHelp(driverbottom::CoreTools& core) {
  using driverbottom::Help;
  core.Register->ProvideDriver(
      "textkit.describe",
      driverbottom::New<driverbottom::HelpTable>(std::vector<driverbottom::HelpTable::Entry>{
          {"function-defn", "upper", Help{"the text in capitals (prefix)", "upper \"web\"", {}, "Gives \"WEB\"."}},
          {"function-defn", "repeated",
           Help{"a text repeated a number of times (infix)", "\"ab\" repeated 3", {}, "Gives \"ababab\"."}},
          {"function-defn", "quoted", Help{"the text in single quotes (postfix)", "\"x\" quoted", {}, "Gives \"'x'\"."}},
          {"prop-interpreter", "Lines",
           Help{"a property written on the nested lines, one expression per line",
                "coin Text \"motd\" => motd\n  parts <= Lines\n    \"Welcome to\"\n    upper host",
                {},
                "Each line's text is followed by a newline."}},
          {"target", "require",
           Help{"each named environment variable must be set, or the run is told before reality is touched",
                "require \"SITE_ROOT\" \"NOTE_PATH\"",
                {},
                "Checked in mode 1; presents nothing."}},
      }));
}

}  // namespace textkit
