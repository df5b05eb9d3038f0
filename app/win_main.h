// The program's entry and exit: the start-up order, the shutdown order, the crash-report texts that describe
// the session, and the relaunch of the client.
#pragma once

#include <string>
#include <vector>

// The program name (128 bytes): window class and title, crash-dump prefix, message-box caption. Initially
// "Zentrix"; WinMain replaces it with the title text and the configuration's AppName may replace it again.
char* GetProgramName();
// The title text (256 bytes) from string 1.
const char* GetTitleText();
// The offline world name (256 bytes), empty unless the command line carries "offline=".
const char* GetOfflineWorldName();

// The entry point: start-up, the message loop, shutdown, relaunch. Always returns 0. Main thread.
int WinMain(void* instance, void* previousInstance, const char* commandLine, int showCommand);

// Arms the relaunch: the running executable with "LOGGEDIN=TRUE". No password goes on the command line; the
// new process logs in from the saved credential.
void PrepareRelaunch();
void CancelRelaunch();
bool IsRelaunchArmed();
// The argument vector of the relaunch (the executable's full path first); empty until armed.
const std::vector<std::string>& GetRelaunchArguments();
// Starts the relaunch arguments as a new process in a new process group (no shell); its process id, or 0
// when none was started.
int RunRelaunchCommand();

// The crash-report callbacks; the texts live in static buffers of each callback.
void CrashPreDump();
const char* GetCrashDumpName();
const char* GetCrashLocation();
const char* GetCrashPlayerName();
const char* GetCrashVersion();
const char* GetCrashShard();

// Back to the initial process state (tests).
void ResetWinMainState();
