// tivraver: the product version of the family's full library, read from
// its version resource into the caller's record.
#include "formats/formats.h"

#include "platform/pe_version.h"
#include "platform/platform.h"

#include <cstdint>

int tivraver(PicRecord *work) noexcept {
    if (work == nullptr) return 0;
    // The palette (768 bytes) is the work space and the limit of what is
    // fetched; no other field of the record is touched.
    unsigned char *area = &work->palette[0][0];
    const size_t fetched = platform_version_info(version_library, area, sizeof work->palette);
    if (fetched == 0) return 0;
    VersionFixedInfo info{};
    if (!version_fixed_info(area, fetched, &info)) return 0;
    // Both words carry two 16-bit parts, the higher in the upper half; the
    // sum wraps at 32 bits.
    return static_cast<int>(static_cast<uint32_t>(info.product_ms + info.product_ls));
}
