// The DLL's entry point: the library's load and unload steps.
#include <windows.h>

#include "library/lifecycle.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH: kav::libraryLoad(); break;
    case DLL_PROCESS_DETACH: kav::libraryUnload(); break;
    default: break;
  }
  return TRUE;
}
