// What a process does when it loads the library. The platform's entry
// (DllMain on Windows, a load-time constructor on POSIX) calls it; the
// library defines it above both ends.
#pragma once

// Runs under the platform's loader lock: it only clears memory.
void library_attach();
