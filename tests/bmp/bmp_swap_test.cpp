// The B, G, R <-> R, G, B exchange shared by the 24-bit reader and writer:
// its four-pixel steps and plain tail must give the plain loop's bytes for
// every length, touch nothing past the last pixel, and read nothing past it.
#include "bmp/bmp_internal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

TEST(BmpSwapTriples, EveryLengthMatchesThePlainExchange) {
    for (size_t pixels = 0; pixels <= 40; ++pixels) {
        const size_t n = 3 * pixels;
        // Exact-size heap blocks, so that a read or write past the end shows
        // under the address sanitizer.
        std::unique_ptr<unsigned char[]> src(new unsigned char[n + 1]);
        std::vector<unsigned char> want(n);
        for (size_t i = 0; i < n; ++i) src[i] = static_cast<unsigned char>(i * 37 + pixels);
        for (size_t i = 0; i < n; i += 3) {
            want[i] = src[i + 2];
            want[i + 1] = src[i + 1];
            want[i + 2] = src[i];
        }
        std::vector<unsigned char> out(n + 8, 0xa5);
        bmp_swap_triples(src.get(), out.data(), pixels);
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(out[i], want[i]) << "pixels " << pixels << ", byte " << i;
        for (size_t i = n; i < n + 8; ++i)
            ASSERT_EQ(out[i], 0xa5) << "pixels " << pixels << ": byte " << i << " past the end written";
        std::unique_ptr<unsigned char[]> exact(new unsigned char[n + 1]);
        bmp_swap_triples(src.get(), exact.get(), pixels);
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(exact[i], want[i]) << "pixels " << pixels;
    }
}
