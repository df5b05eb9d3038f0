// What the OpenGL backend's sources share to report GL errors: the device call in progress, the debug output of a
// context and the once-only log of distinct problems.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gfx/gl/gl_local.h"

namespace gfx::gl {

// The name of the innermost device call in progress, "(none)" outside one, and the GL objects it works on.
const char* CurrentCallName();
std::string CurrentObjects();

// Marks a device call in progress, so that what GL reports during it names the call. Calls nest (a state block's
// Apply sets states); the innermost names the report. With `poll`, the GL error flags are read when the outermost
// polling call ends, unless the context gives debug output. Main thread only.
class DeviceCall {
public:
    explicit DeviceCall(const char* name, bool poll = false);
    ~DeviceCall();
    DeviceCall(const DeviceCall&) = delete;
    DeviceCall& operator=(const DeviceCall&) = delete;
    // The GL object the call works on or has made ("texture", 12), named in its reports.
    void SetObject(const char* kind, GLuint id) {
        objectKind_ = kind;
        object_ = id;
    }

private:
    friend std::string CurrentObjects();
    friend const char* CurrentCallName();
    const char* name_;
    const char* objectKind_ = nullptr;
    GLuint object_ = 0;
    bool poll_;
    DeviceCall* outer_;
};

// The device whose context is current: what describes its objects (its program, target and depth) and whether its
// context gives debug output (otherwise its errors are polled). Set by the device.
using ObjectDescriber = std::string (*)(const void* device);
void SetCurrentDevice(const void* device, ObjectDescriber describe, bool debugOutput);

// After the context is made: registers the debug callback when debug output is wanted and the driver offers it.
// True when it did.
bool EnableDebugOutput();
// Forgets which problems were logged: a new device reports each again.
void ForgetLoggedProblems();

// Reads every pending GL error flag and reports each as an error of the current call.
void PollErrors();

// Writes the line to the installed log writer, or to the debug channel.
void WriteLogLine(const char* line);
// Writes the line to the log the first time this key is seen since the device was made.
void LogOnce(uint64_t key, const std::string& line);

// The text of a framebuffer status ("incomplete attachment").
const char* FramebufferStatusText(GLenum status);

}  // namespace gfx::gl
