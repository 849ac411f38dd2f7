#include "interrupt.h"

#include "progress.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tool {

namespace {

// Temporary files, where the interrupt handler can reach them without a
// lock or an allocation: an interrupted run removes them, and the library's
// own temporary files beside them (their names begin with ours). A slot is
// free (0), being filled (1) or live (2). Once a signal has come, no slot is
// filled again, so a live path is never rewritten while the handler reads it.
constexpr size_t temp_slots = 256;
std::atomic<int> temp_state[temp_slots];
char temp_paths[temp_slots][PATH_MAX];
std::atomic<bool> interrupted{false};

} // namespace

void track_temp(const std::string &path) {
    if (path.empty() || path.size() >= PATH_MAX) return;
    for (size_t i = 0; i < temp_slots; ++i) {
        int expected = 0;
        if (!temp_state[i].compare_exchange_strong(expected, 1)) continue;
        if (interrupted.load()) {
            temp_state[i].store(0);
            return;
        }
        std::memcpy(temp_paths[i], path.c_str(), path.size() + 1);
        temp_state[i].store(2);
        return;
    }
}

void untrack_temp(const std::string &path) {
    for (size_t i = 0; i < temp_slots; ++i) {
        if (temp_state[i].load() != 2 || path != temp_paths[i]) continue;
        temp_state[i].store(0);
        return;
    }
}

namespace {

// Only calls that are safe in a signal handler from here on: plain system
// calls on a copy of the name kept on the stack.
bool starts_with(const char *text, const char *prefix) {
    for (; *prefix != '\0'; ++text, ++prefix)
        if (*text != *prefix) return false;
    return true;
}

void remove_with_siblings(const char *temp) {
    ::unlink(temp);
    char folder[PATH_MAX];
    size_t length = 0;
    size_t slash = PATH_MAX;
    for (; temp[length] != '\0'; ++length)
        if (temp[length] == '/') slash = length;
    const char *base = temp;
    if (slash == PATH_MAX) {
        folder[0] = '.';
        folder[1] = '\0';
    } else {
        std::memcpy(folder, temp, slash + 1);
        folder[slash + 1] = '\0';
        base = temp + slash + 1;
    }
    const int dir = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    alignas(8) char entries[8192];
    for (;;) {
        const long got = ::syscall(SYS_getdents64, dir, entries, sizeof entries);
        if (got <= 0) break;
        for (long at = 0; at < got;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(entries + at);
            if (starts_with(entry->d_name, base)) ::unlinkat(dir, entry->d_name, 0);
            at += entry->d_reclen;
        }
    }
    ::close(dir);
}

void write_text(const char *text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t put = ::write(STDERR_FILENO, text, left);
        if (put <= 0) return;
        text += put;
        left -= static_cast<size_t>(put);
    }
}

// SIGINT, SIGTERM or SIGHUP, on whichever thread: removes the
// temporary outputs and ends the process with 128 + the signal's number. A
// second signal waits for the first handler to end the process.
extern "C" void on_interrupt(int sig) {
    if (interrupted.exchange(true)) {
        for (;;)
            ::pause();
    }
    for (size_t i = 0; i < temp_slots; ++i)
        if (temp_state[i].load() == 2) remove_with_siblings(temp_paths[i]);
    if (progress_line_drawn()) write_text("\r\033[K");
    write_text("tivra: interrupted; unfinished outputs removed\n");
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
        // script its interrupts.
        for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction before {};
            if (::sigaction(sig, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
                ::sigaction(sig, &ours, nullptr);
        }
    });
}

} // namespace tool
