// The outside tuning tool's link: "ipc" connects over the tuning transport and describes a small control panel
// (ambient occlusion, depth of field, the sound channel groups' volumes) to the tool; the tool's answers arrive on the
// transport's reader thread as NUL-ended lines and are applied once a frame on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

class ChatMgr;
class ChatWnd;

namespace tuning {

// At most this many lines are applied a frame; the rest are dropped (with one log line).
constexpr int kMaxLinesPerFrame = 1024;
// A line longer than this is cut to it (the rest up to its NUL is dropped).
constexpr size_t kMaxLineLength = 1023;
// The control numbers the tool answers with, as the description numbers them.
enum Control : int {
    kSetNoon = 0,
    kEnableSsao = 1,
    kSsaoTechnique = 2,
    kSsaoRadius1 = 3,
    kSsaoRadius2 = 4,
    kSsaoRange1 = 5,
    kSsaoRange2 = 6,
    kEnableDof = 7,
    kFocusDistance = 8,
    kFullFocusRange = 9,
    kNoFocusRange = 10,
    kMaxCoc = 11,
    kFirstSoundGroup = 12,
};
constexpr int kSsaoTechniques = 9;

// The "ipc" command: closes a link that is open, opens one to the host (empty: this machine), replies "Connected."
// or "Unabled to open connection!" on the window and sends the panel's description. Main thread.
void Open(ChatMgr* mgr, ChatWnd* window, const char* host, intptr_t user);
// The transport's receive callback (reader thread): complete lines go into the inbox, a line cut by the end of a
// read waits there for the rest.
void Receive(const char* bytes, size_t count);
// The per-frame step: applies the inbox's lines in order and empties it. Main thread.
void ApplyQueued();
// The SSAO technique the panel shows (kept while SSAO is off).
int Technique();
// Closes the link and forgets every line and the kept chat window (tests, shutdown).
void Close();

}  // namespace tuning
