// How many processors the process may run on, from its affinity mask.
#include "platform/platform.h"

#include <windows.h>

bool plat_several_processors() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask))
    return (process_mask & (process_mask - 1)) != 0;   // two bits or more
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors >= 2;
}
