// The shared library's load-time entry on POSIX, in the place of DllMain:
// every process starts with both ends reset.
#include "platform/attach.h"

namespace {
__attribute__((constructor)) void on_load() { library_attach(); }
}  // namespace
