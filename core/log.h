// The program log: printf-style lines with the frame number, to the log file, the debugger and stdout.
#pragma once

#include <cstdio>

// Emits the message when level <= the verbosity; 1 when emitted, 0 when filtered out. Level 0 lines
// never reach the file. Never pass a password, ticket, token or key: log "[redacted]" in its place.
int LogPrintf(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Emits the message, without the frame prefix, when categoryBits meets the category mask.
int LogPrintfMask(unsigned categoryBits, const char* format, ...) __attribute__((format(printf, 2, 3)));

void LogSetLevel(int level);
int LogGetLevel();
// Appends a line feed to every line from now on (there is no way back).
void LogEnableNewline();
void LogSetMask(unsigned mask);
// Opens the path with mode "w" as the log file unless one is open already.
void LogOpenFile(const char* path);
void LogCloseFile();
