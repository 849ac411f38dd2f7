/* Stands in for a sibling library of the product family (tivra.dll,
   ravel.dll): tivra1.dll only probes such files and reads their version
   resource, it never calls into them. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
