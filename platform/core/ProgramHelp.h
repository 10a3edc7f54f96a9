#pragma once
// The desktop programs' answer to --help, given before the application is made: it needs no
// display, and the program does nothing else.
namespace platform {

// True when the command line asks for help (-h or --help).
bool HelpAsked(int argc, char** argv);

// Prints the usage of a desktop program on standard output: its name, what it does (a sentence
// or two) and where it works.
void PrintProgramHelp(const char* program, const char* what);

} // namespace platform
