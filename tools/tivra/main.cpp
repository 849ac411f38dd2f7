// tivra: every operation of the tivra1 library from a shell.
#include "definitions.h"
#include "usage.h"

int main(int argc, char **argv) {
    tool::Run run;
    // `tivra COMMAND ...` builds only that command's parser.
    const std::unique_ptr<CLI::App> app = tool::make_app(&run, argc > 1 ? argv[1] : nullptr);
    return tool::run_command_line(*app, argc, argv, run);
}
