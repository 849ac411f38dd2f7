// Files in and out of the tool: `-` for standard input and output, and the
// step that puts a finished output in place.
#pragma once

#include <string>

namespace tool {

// A new empty temporary file in the temporary folder (TMPDIR, else /tmp;
// TEMP on Windows), open until remove_temp. Where the system allows, it has
// no name and is handed out as the name of its descriptor (/proc/self/fd/N),
// which the library opens like any file: it ends with the process however
// that ends. Otherwise it is tivra-STEM-PID_N.bmp, recorded for removal on
// interrupt before a signal can come, as it always is when `named`; where
// the system cannot rename over a file held open (Windows) it is closed at
// once unless `kept_open` (a file the library only reads). Empty and *err
// set on failure.
std::string make_temp(const char *stem, int *err, bool named = false, bool kept_open = false);
// The descriptor of a file from make_temp, -1 for any other name and for a
// file not held open.
int temp_descriptor(const std::string &name);
// Closes and removes a file from make_temp.
void remove_temp(const std::string &name);

// `-` as an input: standard input is copied into a temporary file (once,
// however often `-` is given), whose name is returned; any other name is
// returned as it is. The copy stops where the BMP its headers describe
// ends, or after the first bytes of anything else. Throws
// std::runtime_error when standard input cannot be stored.
std::string input_file(const std::string &name);
// An input name as the user gave it: "-" for the copy of standard input.
std::string shown_name(const std::string &input);

// A temporary file to write an output to (make_temp with the stem "out"):
// `named` for a writer that puts its own extension on the name.
std::string output_temp(bool named, int *err);

// Puts the finished file `temp` in place of `output`: copied to standard
// output for `-`, else written the library's way (links followed, modes and
// hard links kept, devices and pipes written in place). Empty on success,
// else the reason; `temp` is removed (remove_temp) either way.
std::string install_output(const std::string &temp, const std::string &output);

} // namespace tool
