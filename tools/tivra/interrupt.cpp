#include "interrupt.h"

#include "progress.h"

#include "api/tool_api.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace tool {

namespace {

std::atomic<bool> interrupted{false};

// Only calls that are safe in a signal handler from here on.
void write_text(const char *text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t put = ::write(STDERR_FILENO, text, left);
        if (put <= 0) return;
        text += put;
        left -= static_cast<size_t>(put);
    }
}

// SIGINT, SIGTERM, SIGHUP or SIGPIPE, on whichever thread: removes the
// temporary files and ends the process with 128 + the signal's number. A
// second signal waits for the first handler to end the process.
extern "C" void on_interrupt(int sig) {
    const int saved = errno;
    if (pic_defer_interrupt(sig)) {
        errno = saved;
        return;
    }
    if (interrupted.exchange(true)) {
        for (;;)
            ::pause();
    }
    pic_remove_temps();
    if (progress_line_drawn()) write_text("\r\033[K");
    write_text(sig == SIGPIPE ? "tivra: not written: broken pipe\n"
                              : "tivra: interrupted; unfinished outputs removed\n");
    ::_exit(128 + sig);
}

} // namespace

void remove_temps_on_interrupt() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction ours {};
        ours.sa_handler = on_interrupt;
        sigemptyset(&ours.sa_mask);
        // A run under nohup keeps ignoring hang-ups, a background job of a
        // script its interrupts, a caller that ignores SIGPIPE gets EPIPE.
        for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
            struct sigaction before {};
            if (::sigaction(sig, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
                ::sigaction(sig, &ours, nullptr);
        }
    });
}

void fill_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor: this one.
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null > 2) ::close(null);
    }
}

} // namespace tool
