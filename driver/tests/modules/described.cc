// A test module that registers two names under "function-defn" and helps with one of them,
// through a Describer it provides (and a provided value that is not one, which is passed over).
#include "morvel/driverbottom/describe.h"
#include "morvel/driverbottom/driverbottom.h"

namespace {
class placeholder : public driverbottom::Object {};
}  // namespace

extern "C" MORVEL_EXPORT void RegisterWithDriver(driverbottom::Driver* driver, driverbottom::Error*) {
  driverbottom::RegisterI* reg = driver->ObtainCoreTools().Register;
  reg->Register("function-defn", "shout", driverbottom::New<placeholder>());
  reg->Register("top-level", "whisper", driverbottom::New<placeholder>());
  reg->ProvideDriver("described.other", driverbottom::New<placeholder>());
  reg->ProvideDriver("described.describe",
                     driverbottom::New<driverbottom::HelpTable>(std::vector<driverbottom::HelpTable::Entry>{
                         {"function-defn", "shout",
                          {"the text in capitals", "shout \"a\"", {{"loud", "how loud"}, {"long", "how long"}},
                           "First line.\nSecond line."}},
                     }));
}
