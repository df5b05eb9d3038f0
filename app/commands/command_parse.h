// Small helpers the command handlers share: the two ways of answering and the reading of typed numbers.
#pragma once

class ChatWnd;

namespace commands {

// A reply in the window the command was typed in (empty sender, kind 13, colour 49).
void Reply(ChatWnd* window, const char* text);
// A system line to every chat window (empty sender, kind 0, colour 49).
void SystemLine(const char* text);
// The leading decimal integer of the text (0 when there is none), clamped to the range of a 32-bit integer.
long ReadInt(const char* text);
// The leading decimal number of the text (0 when there is none, or when it is not finite).
double ReadNumber(const char* text);

}  // namespace commands
