// Named failure reasons. Inside the library an operation that refuses its
// input records why; only the exports turn that into the 0 or null result.
#pragma once

enum class PicStatus {
    ok = 0,
    open_failed,       // the file could not be opened
    create_failed,     // the output file could not be created
    write_failed,      // a write to the output failed
    out_of_memory,     // an allocation failed
    too_large,         // a size does not fit the byte-count limit
    bad_size,          // width or height not usable
    short_header,      // the file ends inside its headers
    bad_header_size,   // unsupported BMP information-header size
    bad_depth,         // unsupported bit count
    bad_compression,   // compression that the reader cannot decode
    bad_argument,      // an argument outside what the operation takes
    unsupported_depth, // the operation does not take the picture's depth
    not_readable,      // identified, but not a format this library reads
    no_picture,        // the record holds no pixels
    not_writable,      // a save format this library names but does not write
};

// Detail number shown with some reasons (header size, compression, depth).
void pic_set_status(PicStatus status, long detail = 0);
PicStatus pic_last_status();
long pic_last_detail();
// One line saying why the last operation on this thread failed.
const char *pic_status_text(PicStatus status);
// The same with the detail filled in, e.g. "unsupported header size 41".
const char *pic_last_status_message();
