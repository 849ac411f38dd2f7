#include "streams.h"

#include "errors.h"
#include "interrupt.h"

#include "api/tool_api.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace tool {

namespace {

std::atomic<unsigned> temp_counter{0};

std::mutex stdin_lock;
std::string stdin_copy; // temporary file holding standard input, once read

void remove_stdin_copy() {
    if (!stdin_copy.empty()) ::unlink(stdin_copy.c_str());
}

std::string temp_folder() {
    const char *dir = std::getenv("TMPDIR");
    std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder;
}

} // namespace

std::string input_file(const std::string &name) {
    if (name != "-") return name;
    std::lock_guard<std::mutex> hold(stdin_lock);
    if (!stdin_copy.empty()) return stdin_copy;
    remove_temps_on_interrupt();
    std::string pattern = temp_folder() + "tivra-stdin-XXXXXX.bmp";
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0) throw std::runtime_error("standard input: " + reason_not_written(errno));
    stdin_copy = pattern;
    track_temp(stdin_copy);
    std::atexit(remove_stdin_copy);
    const bool copied = pic_copy_descriptor(STDIN_FILENO, fd);
    const int err = errno;
    if (::close(fd) != 0 || !copied)
        throw std::runtime_error("standard input: " + reason_cannot_open(copied ? errno : err));
    return stdin_copy;
}

std::string output_temp(int *err) {
    // The finished file is copied into place, so it may wait anywhere: the
    // temporary folder, never the output's own (which may be /dev).
    const std::string folder = temp_folder();
    for (int attempt = 0; attempt < 50; ++attempt) {
        const std::string temp = folder + "tivra-out-" + std::to_string(getpid()) + "_" +
                                 std::to_string(temp_counter.fetch_add(1)) + ".bmp";
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return temp;
        }
        if (errno != EEXIST) break;
    }
    *err = errno;
    return {};
}

std::string install_output(const std::string &temp, const std::string &output) {
    if (output == "-") {
        const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
        const bool copied = fd >= 0 && pic_copy_descriptor(fd, STDOUT_FILENO);
        const int err = errno;
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return copied ? std::string() : reason_not_written(err);
    }
    const PicResult installed = pic_output_install(temp.c_str(), output.c_str());
    if (installed.ok()) return {};
    const int err = errno;
    ::unlink(temp.c_str());
    if (installed == PicStatus::permission_denied) return "not written: permission denied";
    return reason_not_written(err);
}

} // namespace tool
