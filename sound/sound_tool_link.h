// The sound tool link: while a sound designer's tool is connected over a local TCP link, the client tells it what
// to start, move, fade and stop, reports the listener, region and interior, answers its questions and mutes its own
// output. Module state of the sound manager; main thread only.
#pragma once

#include <cstdint>

#include "sound/sound_handle.h"

class Connection;
struct SoundProgram;
namespace wnd {
struct WindowTag;
}
struct V3DLIST;

namespace SoundMgr {

// The tool's port, and its registry key and value.
inline constexpr int kToolPort = 28406;
inline constexpr const char* kToolRegistryKey = "Software\\Velmora\\Quillmere\\InstalledTools\\Sonmarch";
inline constexpr const char* kToolRegistryValue = "Location";
inline constexpr const char* kToolProgram = "Sonmarch.exe";
// The link's buffers and keep-alive message.
inline constexpr int kToolBufferSize = 10240;
inline constexpr int kToolKeepAliveId = 1024;
// After the tool was started the connection is tried again for at most this long.
inline constexpr uint32_t kToolStartWaitMs = 5000;
// Silence on the link for longer than this closes it.
inline constexpr uint32_t kToolTimeoutMs = 300000;

// The message types of the link, both ways.
enum ToolMessage : int {
    kToolHello = 1,
    kToolStopAll = 2,
    kToolListener = 3,
    kToolVariableRequest = 4,
    kToolVariableAnswer = 5,
    kToolInterior = 6,
    kToolStartInstance = 8,
    kToolStopInstance = 9,
    kToolMoveInstance = 10,
    kToolInstanceEnded = 11,
    kToolFadeInstance = 12,
    kToolTrackObject = 13,
    kToolStopTracking = 14,
    kToolTrackedPosition = 15,
    kToolSoundStarted = 16,
    kToolSoundStopped = 17,
    kToolOcclusionQuery = 18,
    kToolOcclusionAnswer = 19,
    kToolOcclusionMode = 20,
    kToolRegion = 21,
    kToolListBegins = 23,
    kToolListItem = 24,
    kToolListEnds = 25,
    kToolParameterRow = 26,
};

// Opens the link (window: where socket notifications go; address: a host, or empty for this machine, when the
// tool is started if nothing answers) and hands the sound activity to the tool. Nothing in tool-link mode already
// or when no tool can be reached.
void ConnectTool(wnd::WindowTag* window, const char* address);
int OpenToolConnection(wnd::WindowTag* window, const char* address);  // 1 when connected, else 0
// Set once the link came up; never cleared (starts then yield 0 after the tool went away).
int IsToolConnected();
// The connection's socket events: 32 closes, 1 reads and handles the messages.
void OnToolEvent(Connection* connection, uint32_t event);
// Handles every whole message in the receive buffer, then closes the link after five silent minutes.
void ProcessToolMessages();

// The list the tool sends (messages 23-25): begin, item and end callbacks, each with a context word.
using ToolListBegin = void (*)(intptr_t context);
using ToolListItem = void (*)(int value, const char* name, intptr_t context);
using ToolListEnd = void (*)(intptr_t context);
void SetToolListCallbacks(ToolListBegin begin, intptr_t beginContext, ToolListItem item, intptr_t itemContext,
                          ToolListEnd end, intptr_t endContext);
// The function the default end callback calls with its value.
void SetToolListHandler(void (*handler)(intptr_t value), intptr_t value);
// Appends every received (name, value) to destination; 0 for a null destination, else 1.
int CopyToolList(V3DLIST* destination);
void ResetToolCallbacks();

// Sends: each does nothing while there is no open connection.
// Message 8; the new instance id, 0 without an open connection.
uint32_t ToolStartInstance(SoundProgram* program, const float* position, void* object, void* node, float volumeFactor,
                           int duckLevel, intptr_t provider, void* owner);
// Messages 9, 12 and 10 for an instance started in the tool: true when the id is one (then the client forgets it
// on 9); false for any other id, which the caller handles as a local instance.
bool ToolStopInstance(uint32_t id);
bool ToolFadeInstance(uint32_t id);
bool ToolMoveInstance(uint32_t id, const float* position);
bool IsToolInstance(uint32_t id);
// Message 16 for a sound the client plays (object and node null for a sound that follows nothing).
void ToolSoundStarted(SoundHandle sound, const char* fileName, void* object, void* node);
void ToolSoundStopped(SoundHandle sound);  // message 17
void ToolSendStopAll();                   // message 2
void ToolSendListener(const double* position, const float* forward, const float* up);
void ToolSendInterior();  // message 6 from the world table
void ToolSendRegion();    // message 21 from the world table
void ToolSendParameterRow();
void ToolSendOcclusionMode(int mode);  // message 20
// The per-frame part of tool-link mode: forgets object handles whose object is gone, then waits 10 ms while the
// client's window is in front and 60 ms otherwise (the tool does the mixing).
void ToolFrame();

// ---- Test seams ---------------------------------------------------------------------------------------------------
void SetToolPort(int port);  // 0 restores kToolPort
// Closes and forgets the link and clears the flag, the tables and the callbacks (as at start-up).
void ResetToolLink();
Connection* GetToolConnection();
// The link takes over a connection the caller made (it deletes it), in tool-link mode; the fuzz target feeds its
// receive buffer.
void AdoptToolConnection(Connection* connection);
// The handle the link issued for an object's node (0 when none is live); tests build tool requests with it.
int32_t ToolObjectHandle(void* object, void* node);
int CountToolTracking();

}  // namespace SoundMgr
