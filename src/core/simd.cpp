/*
 * Answers from CPUID leaf 1, cached in a function-local static that C++ initialises once even
 * under concurrent calls.
 */
#include "core/simd.h"

#if TIVRA_X86_DISPATCH
#include <cpuid.h>
#endif

bool pic_have_byte_shuffle() {
#if TIVRA_X86_DISPATCH
    static const bool have = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_SSSE3) != 0;
    }();
    return have;
#else
    return false;
#endif
}
