#include "streams.h"

#include "errors.h"
#include "interrupt.h"

#include "api/tool_api.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

namespace tool {

namespace {

std::atomic<unsigned> temp_counter{0};

// The temporary files open now, by the name handed out: the descriptor
// that keeps an unnamed one alive, and whether it has a name of its own.
struct OpenTemp {
    int fd = -1;
    bool named = false;
};
std::mutex temps_lock;
std::map<std::string, OpenTemp> open_temps;

std::mutex stdin_lock;
std::string stdin_copy; // temporary file holding standard input, once read
bool stdin_copy_named = false;

// A named file `stem`-PID_N.bmp, recorded for removal on interrupt before a
// signal can find it unrecorded.
int named_temp(const std::string &folder, const char *stem, std::string *name, int *err) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const std::string temp = folder + "tivra-" + stem + "-" +
                                 std::to_string(tool_process_id()) + "_" +
                                 std::to_string(temp_counter.fetch_add(1)) + ".bmp";
        const PicInterruptHold hold;
        const int fd = tool_create_new(temp);
        if (fd >= 0) {
            pic_record_temp(temp);
            *name = temp;
            return fd;
        }
        if (errno != EEXIST) break;
    }
    *err = errno;
    return -1;
}

void remove_named_stdin_copy() {
    if (stdin_copy_named) tool_remove(stdin_copy);
}

uint32_t le32(const unsigned char *p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Reads standard input into `fd` until `have` holds `want` bytes or the
// input ends. False (errno set) when a read or write fails.
bool read_until(int fd, uint64_t *have, uint64_t want, bool *ended) {
    unsigned char block[65536];
    while (*have < want) {
        const size_t asked = static_cast<size_t>(std::min<uint64_t>(want - *have, sizeof block));
        const std::ptrdiff_t got = tool_read(0, block, asked);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) {
            *ended = true;
            return true;
        }
        for (std::ptrdiff_t put = 0; put < got;) {
            const std::ptrdiff_t n = tool_write(fd, block + put, static_cast<size_t>(got - put));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            put += n;
        }
        *have += static_cast<uint64_t>(got);
    }
    return true;
}

// Copies standard input to the temporary file `fd` (named `name`), no
// further than the BMP its headers describe: the file and information
// headers first, then the pixel data they declare, and never more than the
// byte limit allows a picture plus its headers. A stream that does not
// start as a BMP is cut after its first bytes; reading it tells why.
bool copy_stdin(int fd, const std::string &name) {
    uint64_t have = 0;
    bool ended = false;
    constexpr uint64_t file_header = 14;
    // The file header and the information header's size.
    if (!read_until(fd, &have, file_header + 4, &ended)) return false;
    unsigned char start[file_header + 4] = {};
    if (ended || !tool_read_at(fd, start, sizeof start, 0) || start[0] != 'B' || start[1] != 'M')
        return true;
    // The information header, with the colour masks that may follow it.
    const uint32_t header_size = le32(start + 14);
    if (header_size > 1024) return true;
    if (!read_until(fd, &have, file_header + header_size + 16, &ended)) return false;
    if (ended) return true;
    BmpFacts facts;
    if (!bmp_file_facts(name.c_str(), &facts).ok()) return true;
    const uint64_t budget = static_cast<uint64_t>(std::max<int64_t>(pic_max_pixel_bytes(), 0));
    // No picture within the limit stores more than twice its bytes (32-bit
    // pixels are held in 24).
    uint64_t pixels = 2 * budget;
    const bool plain = facts.compression == 0 || facts.compression == 3 || facts.compression == 6;
    if (plain && facts.width > 0 && facts.stored_bits > 0) {
        const uint64_t height = facts.stored_height < 0
                                    ? uint64_t{0} - static_cast<uint64_t>(facts.stored_height)
                                    : static_cast<uint64_t>(facts.stored_height);
        const uint64_t stride =
            (static_cast<uint64_t>(facts.width) * static_cast<uint64_t>(facts.stored_bits) + 31) /
            32 * 4;
        if (height == 0 || stride <= pixels / height) pixels = stride * height;
    }
    const uint64_t declared = le32(start + 2);
    const uint64_t want =
        std::max<uint64_t>(facts.data_offset + pixels, std::min(declared, 2 * budget));
    return read_until(fd, &have, want, &ended);
}

} // namespace

std::string make_temp(const char *stem, int *err, bool named, bool kept_open) {
    const std::string folder = tool_temp_folder();
    std::string name;
    int fd = named ? -1 : tool_unnamed_temp(folder, &name);
    const bool has_name = fd < 0;
    if (fd < 0) fd = named_temp(folder, stem, &name, err);
    if (fd < 0) return {};
    // The library puts its output in place by renaming over this name.
    if (has_name && !kept_open && !tool_may_replace_open_file()) {
        tool_close(fd);
        fd = -1;
    }
    const std::lock_guard<std::mutex> hold(temps_lock);
    open_temps[name] = OpenTemp{fd, has_name};
    return name;
}

int temp_descriptor(const std::string &name) {
    const std::lock_guard<std::mutex> hold(temps_lock);
    const auto found = open_temps.find(name);
    return found == open_temps.end() ? -1 : found->second.fd;
}

void remove_temp(const std::string &name) {
    OpenTemp temp;
    {
        const std::lock_guard<std::mutex> hold(temps_lock);
        const auto found = open_temps.find(name);
        if (found == open_temps.end()) return;
        temp = found->second;
        open_temps.erase(found);
    }
    if (!temp.named) {
        tool_close(temp.fd);
        return;
    }
    const PicInterruptHold hold;
    if (temp.fd < 0)
        tool_remove(name);
    else
        tool_close_and_remove(temp.fd, name);
    pic_forget_temp(name);
}

std::string input_file(const std::string &name) {
    if (name != "-") return name;
    std::lock_guard<std::mutex> hold(stdin_lock);
    if (!stdin_copy.empty()) return stdin_copy;
    remove_temps_on_interrupt();
    int err = 0;
    const std::string copy = make_temp("stdin", &err, false, true);
    if (copy.empty()) throw std::runtime_error("standard input: " + reason_not_written(err));
    // Kept for the whole run: closing an unnamed copy would end it.
    stdin_copy = copy;
    {
        const std::lock_guard<std::mutex> temps(temps_lock);
        stdin_copy_named = open_temps[copy].named;
    }
    std::atexit(remove_named_stdin_copy);
    if (!copy_stdin(temp_descriptor(copy), copy))
        throw std::runtime_error("standard input: " + reason_cannot_open(errno));
    return stdin_copy;
}

std::string shown_name(const std::string &input) {
    std::lock_guard<std::mutex> hold(stdin_lock);
    return !stdin_copy.empty() && input == stdin_copy ? "-" : input;
}

std::string output_temp(bool named, int *err) {
    // The finished file is copied into place, so it may wait anywhere: the
    // temporary folder, never the output's own (which may be /dev).
    return make_temp("out", err, named);
}

std::string install_output(const std::string &temp, const std::string &output) {
    std::string reason;
    if (output == "-") {
        const int fd = tool_open_read(temp);
        const bool copied = fd >= 0 && pic_copy_descriptor(fd, 1);
        const int err = errno;
        if (fd >= 0) tool_close(fd);
        if (!copied) reason = reason_not_written(err);
    } else {
        const PicResult installed = pic_output_install(temp.c_str(), output.c_str());
        const int err = errno;
        if (installed == PicStatus::permission_denied)
            reason = reason_output(output, EACCES);
        else if (installed == PicStatus::target_damaged)
            reason = "written in part, the old file is damaged: " + std::string(std::strerror(err));
        else if (!installed.ok())
            reason = reason_output(output, err);
    }
    remove_temp(temp);
    return reason;
}

} // namespace tool
