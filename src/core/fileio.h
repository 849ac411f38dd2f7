// Output files, written the way "wb" would write them but never half: the
// target name is resolved first (symbolic links followed, so a link stays a
// link) and then, by what it names:
// - nothing yet, or a regular file: the bytes go to a temporary file beside
//   it that takes the target's place in one rename once every write and the
//   close succeeded. An existing file keeps its permission bits (and its
//   owner and group where the process may set them); one the caller may not
//   write is refused with nothing written.
// - a regular file with more than one hard link, or in a folder the caller
//   may not add to: the temporary file is written whole, then its bytes are
//   copied over the existing file's, so every link keeps naming it. The new
//   length is reserved first (a full disk fails with the old bytes whole)
//   and interrupts wait for the copy to end; only a write failing midway
//   or a crash can leave it changed in part (target_damaged).
// - a device, pipe, socket or pseudo-file-system entry (/dev/null, a fifo,
//   /proc/self/fd/N): written in place, as "wb" does.
// A failed write never destroys an existing file, and no temporary file
// survives the call.
#pragma once

#include "core/status.h"

#include <cstddef>
#include <cstdio>
#include <string>

enum class PicOutputWay { replace, copy_into, direct };

struct PicOutput {
    FILE *stream = nullptr;
    PicOutputWay way = PicOutputWay::replace;
    bool existed = false;   // the resolved target was there before
    std::string target;     // the file written: the name with its links followed
    std::string temp_name;  // the temporary file's name while it has one
    std::string final_name; // the name as given
};

// Opens an output for binary writing. The reason (errno set too) when it
// cannot be: a folder, a loop of links, a file the caller may not write
// ("permission denied"), a folder that does not exist or cannot be written.
// The stream is unbuffered: every fwrite goes to the system as it is.
PicResult pic_output_open(PicOutput *out, const char *name);
// Flushes and closes the stream and puts the bytes in place. write_failed
// (errno set; the target untouched, the temporary file removed) when any
// write, the close or the final step failed; target_damaged when a copy
// over an existing file failed after changing it.
PicResult pic_output_commit(PicOutput *out);
// Told by every writer of `bytes` gone whole to an output's stream (the
// budget already charged): lets an output that replaces a file start
// writing its data back while more is made.
void pic_output_wrote(FILE *stream, size_t bytes);
// Closes and removes the temporary file; the target is left as it was.
void pic_output_abort(PicOutput *out);
// Writes the whole of the finished file `source` to `name` through an
// output as above, then removes `source`. For programs that check a result
// before letting it replace anything.
PicResult pic_output_install(const char *source, const char *name);

// Interrupts (SIGINT, SIGTERM, SIGHUP, SIGPIPE; Ctrl-C on Windows) held off
// for the object's life; see platform_hold_interrupts.
class PicInterruptHold {
  public:
    PicInterruptHold();
    ~PicInterruptHold();
    PicInterruptHold(const PicInterruptHold &) = delete;
    PicInterruptHold &operator=(const PicInterruptHold &) = delete;
};
// For a program's signal handler, first thing: true when an output is being
// put in place; the signal is then raised again once it is, and the handler
// returns at once. Safe in a signal handler.
bool pic_defer_interrupt(int sig);
// The names of temporary files that exist for a while (where the system
// cannot make them without one): the library records its own, a program may
// record its own; each is recorded under a PicInterruptHold that also covers
// its creation. False when it could not be (a name of 4096 bytes or more, or
// 64 at once).
bool pic_record_temp(const std::string &name);
void pic_forget_temp(const std::string &name);
// Removes every recorded file, for good: nothing is recorded after. Safe in
// a signal handler, for the one that ends the process.
void pic_remove_temps();

// Opens a regular file for binary reading into `*stream`. A folder, device,
// pipe or socket is refused at once ("not a regular file"), never read or
// waited on; a missing or unreadable file gives open_failed (errno set).
PicResult pic_open_input(const char *name, FILE **stream);

// Copies everything readable from descriptor `from` to `to` in large blocks
// (standard input and output of a program). False (errno set) on failure.
bool pic_copy_descriptor(int from, int to);

// fwrite through the fault-injection hook (the n-th call fails when armed)
// and the call's budget (a write that would pass it fails, errno EFBIG).
size_t pic_fwrite(const void *data, size_t size, size_t count, FILE *stream);
// The checks pic_fwrite makes before writing `bytes` (counted as a call):
// false, errno set, where that write would fail.
bool pic_write_allowed(size_t bytes);
// Test hooks: make the n-th pic_fwrite from now fail (1 = the next one), 0 to
// stop; and count the pic_fwrite calls made.
void pic_fail_write_at(long n);
long pic_write_count();
