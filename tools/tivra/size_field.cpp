#include "size_field.h"

#include "streams.h"

#include "api/tool_api.h"

#include <cstdint>

namespace tool {

void set_bmp_size_field(int fd) {
    const int64_t length = tool_file_size(fd);
    unsigned char head[6] = {};
    if (length >= 0 && length <= INT64_C(0xffffffff) && tool_read_at(fd, head, sizeof head, 0) &&
        head[0] == 'B' && head[1] == 'M') {
        const auto size = static_cast<uint32_t>(length);
        const unsigned char field[4] = {
            static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
            static_cast<unsigned char>(size >> 16), static_cast<unsigned char>(size >> 24)};
        if (field[0] != head[2] || field[1] != head[3] || field[2] != head[4] ||
            field[3] != head[5])
            (void)tool_write_at(fd, field, sizeof field, 2);
    }
}

void set_bmp_size_field(const std::string &name) {
    // The tool's own temporary files are reached through their descriptor
    // (their name may be the /proc link of a file that has none), unless a
    // writer has since put another file under their name.
    if (const int own = temp_descriptor(name); own >= 0 && tool_same_file(own, name)) {
        set_bmp_size_field(own);
        return;
    }
    const int fd = tool_open_update(name);
    if (fd < 0) return;
    set_bmp_size_field(fd);
    tool_close(fd);
}

} // namespace tool
