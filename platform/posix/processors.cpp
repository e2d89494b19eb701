// How many processors the process may run on, from its affinity mask.
#include "platform/platform.h"

#include <sched.h>
#include <unistd.h>

bool plat_several_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set) >= 2;
  // A mask wider than cpu_set_t fails the query: the machine has more
  // processors than it can hold.
  return sysconf(_SC_NPROCESSORS_ONLN) >= 2;
}
