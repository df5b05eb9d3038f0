// yfstool: command-line front end over the archive library for maintainers and tests.
#include <cstdio>

#include "tools/yfstool_commands.h"

int main(int argc, char** argv) {
    return archive_tools::YfsToolMain(argc, argv, stdout, stderr);
}
