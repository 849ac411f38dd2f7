// Load-time entry. The catalogue's credit column is filled once when the
// library is loaded; the Windows entry routine itself does nothing.
#include "formats/formats.h"

#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif

namespace {
struct LoadTimeInit {
    LoadTimeInit() { catalogue_init(); }
};
const LoadTimeInit load_time_init;
} // namespace
