// Output files, written the way "wb" would write them but never half: the
// target name is resolved first (symbolic links followed, so a link stays a
// link) and then, by what it names:
// - nothing yet, or a regular file: the bytes go to a temporary file beside
//   it that takes the target's place in one rename once every write and the
//   close succeeded. An existing file keeps its permission bits (and its
//   owner and group where the process may set them); one the caller may not
//   write is refused with nothing written.
// - a regular file with more than one hard link: the temporary file is
//   written whole, then its bytes are copied into the existing file, so every
//   link keeps naming it. A crash during that copy can leave the file cut
//   short (it is not atomic); a write error never reaches the target.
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
// write, the close or the final step failed.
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
