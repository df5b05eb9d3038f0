// Starting a program by argument vector, never through a shell.
#include "platform/crash/crash_os.h"

#include <spawn.h>
#include <sys/types.h>

extern char** environ;

namespace crash {

bool SpawnProgram(const char* path, char* const argv[], bool closeInheritedFiles) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    // Files this process still holds (the data archive, sound devices) are not handed to the child.
    if (closeInheritedFiles)
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    int result = posix_spawn(&pid, path, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0;
}

}  // namespace crash
