// The file-size field of the BMP files the tool writes.
#pragma once

#include <string>

namespace tool {

// Sets the file-size field (bytes 2 to 5, little-endian) of the finished
// BMP file `name` to the file's length. The library writes 0 there, which
// its own reader and most others take, but some readers refuse a file whose
// field does not match its length. Files that do not start with "BM", and
// files of 4 GiB or more, are left as they are, as is any file that cannot
// be opened for writing (the field is then 0, as the library wrote it).
void set_bmp_size_field(const std::string &name);
// The same for a file open for reading and writing.
void set_bmp_size_field(int fd);

} // namespace tool
