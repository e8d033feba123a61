// File, string, socket and print helpers.
// (Interim: only the print routines, over the C library's formatter.)
#include "v_fs.h"

#include <cstdio>

namespace {
VOS_PrintSink g_sink = nullptr;
}

void VOS_SetPrintSink(VOS_PrintSink pfnSink) { g_sink = pfnSink; }

int VOS_VSNprintf(char* pBuffer, uint32_t ulSize, const char* pchFormat, va_list args) {
    if (!pBuffer || !pchFormat || ulSize == 0) return -1;
    return std::vsnprintf(pBuffer, ulSize, pchFormat, args);
}

int VOS_SNprintf(char* pBuffer, uint32_t ulSize, const char* pchFormat, ...) {
    va_list args;
    va_start(args, pchFormat);
    int n = VOS_VSNprintf(pBuffer, ulSize, pchFormat, args);
    va_end(args);
    return n;
}

int VOS_VSprintf(char* pBuffer, const char* pchFormat, va_list args) {
    return VOS_VSNprintf(pBuffer, 511, pchFormat, args);
}

int VOS_Sprintf(char* pBuffer, const char* pchFormat, ...) {
    va_list args;
    va_start(args, pchFormat);
    int n = VOS_VSprintf(pBuffer, pchFormat, args);
    va_end(args);
    return n;
}

int VOS_Printf(const char* pchFormat, ...) {
    char text[1000];
    va_list args;
    va_start(args, pchFormat);
    int n = VOS_VSNprintf(text, sizeof text, pchFormat, args);
    va_end(args);
    if (g_sink && n > 0) g_sink(text, n);
    return n;
}
