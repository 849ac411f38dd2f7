// Progress on a terminal: one bar, for the single file being worked on or
// for the whole batch. The library reports progress through the record's
// callback, which carries no user pointer, so each worker thread binds its
// own slot and the callback finds it through a thread_local.
#pragma once

#include "tivra1.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string>

namespace tool {

struct ProgressSlot {
    std::atomic<int> done{0};
    std::atomic<int> total{0};
    std::atomic<bool> busy{false};
};

// The PicProgress callback the library reports to.
void TIVRA_CDECL progress_report(int done, int total);
// What to put in a record handed to the library: progress_report while a
// bar may be drawn, else nothing (no call per row or pixel that no one
// reads).
PicProgress progress_callback();
// Routes this thread's reports to `slot` (null: drop them) and clears it.
void progress_bind(ProgressSlot *slot);

// Starts drawing on stderr when `enabled` and stderr is a terminal: per file
// when `files` is 1 (labelled with `label`), else overall for the batch.
void progress_start(const std::string &label, size_t files, ProgressSlot *slots, size_t slot_count,
                    bool enabled);
// One file of the batch is finished.
void progress_file_done(bool ok);
// Stops drawing and clears the bar's line.
void progress_stop();
// Writes `text` to `stream`, first clearing a bar that stands on the line.
void progress_print(FILE *stream, const std::string &text);
// Whether a bar stands on the terminal line now. Safe in a signal handler.
bool progress_line_drawn();

} // namespace tool
