// The commands of the yfstool archive front end, callable from tests as well as from its main().
#pragma once

#include <cstdio>

namespace archive_tools {

// Runs one command line (argv[0] is the program name): create, add, list, cat, verify, repair, compact.
// Output goes to `out` (cat writes the decoded bytes there), messages to `err`. Returns the exit
// status: 0 on success, 1 for a library error (its text is printed), 2 for a usage error.
int YfsToolMain(int argc, char** argv, FILE* out, FILE* err);

}  // namespace archive_tools
