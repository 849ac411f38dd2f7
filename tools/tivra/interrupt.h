#pragma once

// The end of a run by SIGINT, SIGTERM, SIGHUP or SIGPIPE (the console's
// Ctrl-C, Ctrl-Break and closing on Windows), and the standard streams a run
// starts with.

namespace tool {

// From the first call on, for the rest of the process, the signals that are
// not ignored remove every temporary file the run has named (the library's
// and the tool's, recorded with pic_record_temp), print a line and end the
// process with status 128 + the signal's number. A signal that comes while
// an output is being put in place waits until it is.
void remove_temps_on_interrupt();

// Opens the null device on each of descriptors 0-2 that is closed, so that
// no file the run opens takes the place of a standard stream (and the
// messages meant for it); on Windows the three carry bytes unchanged
// (binary mode).
void fill_standard_streams();

} // namespace tool
