#include "interrupt.h"

#include "progress.h"

#include "api/tool_api.h"

#include <atomic>
#include <cerrno>

namespace tool {

namespace {

std::atomic<bool> interrupted{false};

// A stop from outside, on whichever thread: removes the temporary files and
// ends the process with 128 + the signal's number. A second stop waits for
// the first handler to end the process. Only calls that are safe in a
// signal handler.
void on_interrupt(int sig) {
    const int saved = errno;
    if (pic_defer_interrupt(sig)) {
        errno = saved;
        return;
    }
    if (interrupted.exchange(true)) tool_wait_for_end();
    pic_remove_temps();
    if (progress_line_drawn()) tool_write_error_now("\r\033[K");
    tool_write_error_now(tool_stop_is_broken_pipe(sig)
                             ? "tivra: not written: broken pipe\n"
                             : "tivra: interrupted; unfinished outputs removed\n");
    tool_exit_now(128 + sig);
}

} // namespace

void remove_temps_on_interrupt() { tool_on_stop(on_interrupt); }

void fill_standard_streams() { tool_prepare_standard_streams(); }

} // namespace tool
