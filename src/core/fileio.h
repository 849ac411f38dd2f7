// Output files are written completely or not at all: the bytes go to a
// temporary sibling that is renamed over the target only after every write
// and the close succeeded. A failed write never destroys an existing file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

struct PicOutput {
    FILE *stream = nullptr;
    std::string temp_name;
    std::string final_name;
};

// Opens a new temporary sibling of `name` for binary writing ("wb" rules).
bool pic_output_open(PicOutput *out, const char *name);
// Flushes and closes the stream; when no write failed, renames the temporary
// file to its final name. Returns false (and removes the temporary file) on
// any failure.
bool pic_output_commit(PicOutput *out);
// Closes and removes the temporary file.
void pic_output_abort(PicOutput *out);

// fwrite through the fault-injection hook (the n-th call fails when armed)
// and the call's budget (a write that would pass it fails, errno EFBIG).
size_t pic_fwrite(const void *data, size_t size, size_t count, FILE *stream);
// Test hooks: make the n-th pic_fwrite from now fail (1 = the next one), 0 to
// stop; and count the pic_fwrite calls made.
void pic_fail_write_at(long n);
long pic_write_count();
