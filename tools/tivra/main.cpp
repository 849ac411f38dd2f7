// tivra: every operation of the tivra1 library from a shell.
#include "definitions.h"
#include "options.h"
#include "usage.h"

int main(int argc, char **argv) {
    // A plain command line is read straight from the command tables; help,
    // errors and the rarer forms go through the full parser, which builds
    // only the named command when there is one.
    const tool::CommandSpec *command = argc > 1 ? tool::find_command_spec(argv[1]) : nullptr;
    if (command != nullptr) {
        tool::Values values;
        if (tool::parse_plain(*command, argc, argv, &values))
            return tool::run_command(*command, values);
    }
    tool::Run run;
    const std::unique_ptr<CLI::App> app = tool::make_app(&run, argc > 1 ? argv[1] : nullptr);
    return tool::run_command_line(*app, argc, argv, run);
}
