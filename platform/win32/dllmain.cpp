// Entry of KVT_xfer.dll: the library resets its state when a process loads
// it, and does nothing on the other notifications nor frees anything.
#include "platform/attach.h"

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) library_attach();
  return TRUE;
}
