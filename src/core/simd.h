// Which processor-specific paths are compiled. A build configured with
// TIVRA_PORTABLE (cmake -DTIVRA_PORTABLE=ON, the `portable` preset) turns
// every one of them off, so that the plain C++ twin of each is built and
// tested; the two give the same bytes.
#pragma once

// SSE2 vector code (the colour lists of remap and the quantiser).
#if defined(__SSE2__) && !defined(TIVRA_PORTABLE)
#define TIVRA_SSE2 1
#else
#define TIVRA_SSE2 0
#endif

// x86 code chosen at run time by asking the processor (the SSSE3 byte
// shuffles of 24-bit rows and of grey rows).
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__)) &&     \
    !defined(TIVRA_PORTABLE)
#define TIVRA_X86_DISPATCH 1
#else
#define TIVRA_X86_DISPATCH 0
#endif

// Whether the processor has the SSSE3 byte shuffle (pshufb), asked of it
// once, on first use: the compiler's own feature check would have its
// start-up code ask for every feature in every process. Always false where
// TIVRA_X86_DISPATCH is 0, so that callers need no #if of their own.
bool pic_have_byte_shuffle();
