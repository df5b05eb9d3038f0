// Starting a helper program by argv (never through a shell) and reaping it once it has ended.
#pragma once

#include <string>
#include <vector>

namespace os {

// Starts the program at argv[0] (an absolute path to an existing, executable regular file) with the given
// arguments and the client's environment. False when the path is not such a file or the start failed. The program
// runs on its own; ReapEndedProcesses collects it once it has ended. Main thread.
bool SpawnProcess(const std::vector<std::string>& argv);
// Starts argv[0] as found on the PATH (a name such as "xdg-open"), by argv as above, with no recording. 0 when
// started; kTooManyProcesses while the bound of started programs not yet ended is reached; else the start's error
// number.
inline constexpr int kTooManyProcesses = -1;
int SpawnFromPath(const std::vector<std::string>& argv);
// Collects the programs started here that have ended (none stays a zombie).
void ReapEndedProcesses();

// Test seam: while a record is set, SpawnProcess appends the argv it would start (after the same checks) instead of
// starting it; null restores the real start.
void RecordProcessSpawns(std::vector<std::vector<std::string>>* record);

}  // namespace os
