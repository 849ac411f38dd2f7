// tivra: every operation of the tivra1 library from a shell.
#include "interrupt.h"
#include "options.h"
#include "usage.h"

int main(int argc, char **argv) {
    tool::fill_standard_streams();
    // A plain command line is read straight from the command tables; help,
    // errors and the rarer forms go through the full parser.
    const tool::CommandDef *command = argc > 1 ? tool::find_command_def(argv[1]) : nullptr;
    if (command != nullptr) {
        tool::Values values;
        if (tool::parse_plain(*command, argc, argv, &values))
            return tool::run_command(*command, values);
    }
    return tool::run_command_line(argc, argv);
}
