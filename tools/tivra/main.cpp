// tivra: every operation of the tivra1 library from a shell.
//
// One parser reads every command line: the argument parser built from the
// command tables (options.h, usage.cpp). A second, plain parser of the same
// tables once took the ordinary lines without building it; on a two-core
// virtual machine it saved 0.17 to 0.24 ms of a 2.8 ms copy of a 16x16
// picture (6 to 11 of some 55 page faults), which did not pay for keeping
// two parsers of one grammar equal.
#include "interrupt.h"
#include "usage.h"

int main(int argc, char **argv) {
    tool::fill_standard_streams();
    return tool::run_command_line(argc, argv);
}
