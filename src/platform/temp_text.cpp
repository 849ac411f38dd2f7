// Random draws and text for temporary file names, shared by both platform
// sides.
#include "platform/platform.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace {
// splitmix64: seeded once per process from the system's entropy source, the
// clock and the process id; threads share it through one atomic counter.
uint64_t mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint64_t seed() {
    uint64_t value =
        static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    value ^= static_cast<uint64_t>(platform_process_id()) << 32;
    // Without an entropy source the clock and the process id remain.
    uint64_t drawn = 0;
    if (platform_entropy(&drawn, sizeof drawn)) value ^= drawn;
    return mix(value);
}
} // namespace

uint64_t platform_random_draw() {
    static std::atomic<uint64_t> state{seed()};
    return mix(state.fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed));
}

std::string platform_random_text() {
    uint64_t bits = platform_random_draw();
    // Lower case and digits only: the names stay distinct on folders that
    // ignore case.
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string text(8, '0');
    for (char &c : text) {
        c = letters[bits % 36];
        bits /= 36;
    }
    return text;
}
