// The morvel program: collects scripts, applies environment files, loads modules and hands the
// remaining arguments to the main handler a module registered.
#include <string>
#include <vector>

#include "morvel/impl/run.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    impl::Usage();
    return 1;
  }
  return impl::RunMorvel(std::vector<std::string>(argv + 1, argv + argc));
}
