// The PE version-resource reader on arbitrary files: whatever the bytes,
// it reads only inside the file and copies at most the buffer's size.
#include "platform/pe_version.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *stream = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (stream == nullptr) return 0;
    // The buffer's size comes from the first byte, so cut resources are explored too.
    const size_t limit = size > 0 ? 1 + data[0] * 3u : 768;
    auto *buffer = static_cast<unsigned char *>(std::malloc(limit));
    const size_t got = pe_version_resource(stream, buffer, limit);
    std::fclose(stream);
    if (got > limit) std::abort();
    VersionFixedInfo info{};
    if (got > 0) (void)version_fixed_info(buffer, got, &info);
    std::free(buffer);
    return 0;
}
