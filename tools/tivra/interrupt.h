#pragma once

// Temporary files removed when SIGINT, SIGTERM or SIGHUP ends a run.

#include <string>

namespace tool {

// From the first call on, for the rest of the process, the signals that are
// not ignored remove every tracked file (and the files beside each whose
// names begin with its name), print a line and end the process with status
// 128 + the signal's number.
void remove_temps_on_interrupt();

// `path` is removed on interrupt until untracked. Paths of PATH_MAX bytes or
// more, or beyond 256 at once, are not tracked.
void track_temp(const std::string &path);
void untrack_temp(const std::string &path);

} // namespace tool
