/*
 * Looks for a help option among the arguments and prints a fixed usage text with the program's
 * name and purpose filled in.
 */
#include "platform/core/ProgramHelp.h"

#include <cstdio>
#include <cstring>

namespace platform {

bool HelpAsked(int argc, char** argv) {
    // Starts at 1, since argv[0] is by convention the program's own name.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    }
    return false;
}

void PrintProgramHelp(const char* program, const char* what) {
    // The four %s are filled in order by program, what, program and program.
    std::printf("Usage: %s [-h|--help]\n\n"
                "%s\n\n"
                "It is a desktop program: start it from the desktop's menu, or as %s in a terminal of\n"
                "the desktop's session. Started outside a working folder of its own, it works in the\n"
                "user's folder for it, ~/.local/share/%s, made at its first start; started in a working\n"
                "folder of its own, it works there.\n\n"
                "Options:\n"
                "  -h,--help   Print this help message and exit\n",
                program, what, program, program);
}

} // namespace platform
