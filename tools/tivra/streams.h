// Files in and out of the tool: `-` for standard input and output, and the
// step that puts a finished output in place.
#pragma once

#include <string>

namespace tool {

// `-` as an input: standard input is read whole into a temporary file (once,
// however often `-` is given), whose name is returned; any other name is
// returned as it is. The file is removed when the program ends. Throws
// std::runtime_error when standard input cannot be stored.
std::string input_file(const std::string &name);

// A new empty file in the temporary folder (TMPDIR, else /tmp), ending in
// ".bmp" so that the library keeps the name. Empty string and *err set on
// failure.
std::string output_temp(int *err);

// Puts the finished file `temp` in place of `output`: copied to standard
// output for `-`, else written the library's way (links followed, modes and
// hard links kept, devices and pipes written in place). Empty on success,
// else the reason; `temp` is removed either way.
std::string install_output(const std::string &temp, const std::string &output);

} // namespace tool
