// A loadable module over the library's objects, so that the tests can ask
// for the own-module path from inside a shared object, as the library is
// normally loaded.
#include "platform/platform.h"

extern "C" [[gnu::visibility("default")]] int probe_own_module_path(char *out, std::size_t size) {
  return plat_own_module_path(out, size);
}
