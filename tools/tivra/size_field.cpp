#include "size_field.h"

#include "streams.h"

#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tool {

void set_bmp_size_field(int fd) {
    struct stat st {};
    unsigned char head[6] = {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= INT64_C(0xffffffff) &&
        pread(fd, head, sizeof head, 0) == ssize_t(sizeof head) && head[0] == 'B' &&
        head[1] == 'M') {
        const auto size = static_cast<uint32_t>(st.st_size);
        const unsigned char field[4] = {
            static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
            static_cast<unsigned char>(size >> 16), static_cast<unsigned char>(size >> 24)};
        if (field[0] != head[2] || field[1] != head[3] || field[2] != head[4] ||
            field[3] != head[5])
            (void)!pwrite(fd, field, sizeof field, 2);
    }
}

void set_bmp_size_field(const std::string &name) {
    // The tool's own temporary files are reached through their descriptor
    // (their name may be the /proc link of a file that has none), unless a
    // writer has since put another file under their name.
    if (const int own = temp_descriptor(name); own >= 0) {
        struct stat held {
        }, named{};
        if (fstat(own, &held) == 0 && stat(name.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            set_bmp_size_field(own);
            return;
        }
    }
    const int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    set_bmp_size_field(fd);
    ::close(fd);
}

} // namespace tool
