// GL error reporting of the OpenGL backend: the debug callback, glGetError polling, the device call in progress and
// the log written once per distinct problem.
#include "platform/gfx/gl/gl_debug.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/gfx/gl/gl_backend.h"
#include "platform/os/debug_output.h"

namespace gfx::gl {
namespace {

struct DebugState {
    DeviceCall* call = nullptr;  // innermost call in progress
    const void* device = nullptr;
    ObjectDescriber describe = nullptr;
    ErrorReport report = nullptr;
    LogWriter writer = nullptr;
    bool debugOutput = false;  // the current device's context calls back
    MessageCounts counts{};
    std::set<uint64_t> logged;
};
DebugState& S() {
    static DebugState state;
    return state;
}

const char* ErrorText(GLenum error) {
    switch (error) {
        case GL_INVALID_ENUM:
            return "GL_INVALID_ENUM";
        case GL_INVALID_VALUE:
            return "GL_INVALID_VALUE";
        case GL_INVALID_OPERATION:
            return "GL_INVALID_OPERATION";
        case GL_INVALID_FRAMEBUFFER_OPERATION:
            return "GL_INVALID_FRAMEBUFFER_OPERATION";
        case GL_OUT_OF_MEMORY:
            return "GL_OUT_OF_MEMORY";
        default:
            return "unknown GL error";
    }
}

void ReportError(uint32_t source, uint32_t id, const char* text) {
    DebugState& s = S();
    ++s.counts.errors;
    std::string objects = CurrentObjects();
    GLError error{source, id, text, CurrentCallName(), objects.c_str()};
    if (s.report) {
        s.report(error);
        return;
    }
    // The frame goes on: the log names the first occurrence of each kind, later ones would only repeat it.
    char line[1400];
    snprintf(line, sizeof line, "GL: error (source 0x%X, id %u) in %s [%s]: %s\n", source, id, error.call,
             error.objects, text);
    LogOnce(uint64_t(source) << 32 | id, line);
}

void GLAPIENTRY OnDebugMessage(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei, const GLchar* message,
                               const void*) {
    if (severity == GL_DEBUG_SEVERITY_NOTIFICATION)
        return;
    switch (type) {
        // Undefined behaviour draws wrongly on some driver, as an error does on all of them.
        case GL_DEBUG_TYPE_ERROR:
        case GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR:
            ReportError(source, id, message ? message : "");
            break;
        case GL_DEBUG_TYPE_PERFORMANCE:
            ++S().counts.performance;
            break;
        case GL_DEBUG_TYPE_PORTABILITY:
        case GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR:
            ++S().counts.portability;
            break;
        default:
            break;
    }
}

}  // namespace

// ---- Device calls

DeviceCall::DeviceCall(const char* name, bool poll) : name_(name), poll_(poll), outer_(S().call) {
    S().call = this;
}

DeviceCall::~DeviceCall() {
    if (poll_ && !S().debugOutput) {
        bool outerPolls = false;
        for (DeviceCall* c = outer_; c; c = c->outer_)
            outerPolls = outerPolls || c->poll_;
        if (!outerPolls)
            PollErrors();
    }
    S().call = outer_;
}

const char* CurrentCallName() {
    return S().call ? S().call->name_ : "(none)";
}

std::string CurrentObjects() {
    DebugState& s = S();
    std::string text;
    if (s.call && s.call->objectKind_)
        text = std::string(s.call->objectKind_) + " " + std::to_string(s.call->object_);
    if (s.device && s.describe) {
        if (!text.empty())
            text += "; ";
        text += s.describe(s.device);
    }
    return text.empty() ? "no device" : text;
}

void SetCurrentDevice(const void* device, ObjectDescriber describe, bool debugOutput) {
    S().device = device;
    S().describe = describe;
    S().debugOutput = debugOutput;
}

// ---- Debug output and polling

bool DebugOutputWanted() {
    const char* v = getenv("ZX_GL_DEBUG");
    return v && v[0] && strcmp(v, "0") != 0;
}

bool EnableDebugOutput() {
    if (!DebugOutputWanted())
        return false;
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    if (major * 10 + minor < 43 && !SDL_GL_ExtensionSupported("GL_KHR_debug")) {
        GlLog("GL: no debug output on this driver; errors are polled\n");
        return false;
    }
    // Taken from the driver: a GL 3.3 library need not export the entry points.
    auto callback = reinterpret_cast<PFNGLDEBUGMESSAGECALLBACKPROC>(SDL_GL_GetProcAddress("glDebugMessageCallback"));
    auto control = reinterpret_cast<PFNGLDEBUGMESSAGECONTROLPROC>(SDL_GL_GetProcAddress("glDebugMessageControl"));
    if (!callback || !control)
        return false;
    glEnable(GL_DEBUG_OUTPUT);
    // Messages arrive inside the GL call that caused them, so the device call in progress is the one to name.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    callback(OnDebugMessage, nullptr);
    // Low-severity warnings are off by default; they are counted with the rest.
    control(GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_LOW, 0, nullptr, GL_TRUE);
    control(GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_NOTIFICATION, 0, nullptr, GL_FALSE);
    return true;
}

void ForgetLoggedProblems() {
    S().logged.clear();
}

void PollErrors() {
    // Each error flag is read once; the bound keeps a context that keeps answering errors (a lost one) from
    // holding the loop.
    for (int i = 0; i < 16; ++i) {
        GLenum error = glGetError();
        if (error == GL_NO_ERROR)
            break;
        char text[96];
        snprintf(text, sizeof text, "%s (0x%04X) since the last check", ErrorText(error), error);
        ReportError(GL_DEBUG_SOURCE_API, error, text);
    }
}

void SetErrorReport(ErrorReport report) {
    S().report = report;
}

MessageCounts GetMessageCounts() {
    return S().counts;
}

// ---- Log

void SetLogWriter(LogWriter writer) {
    S().writer = writer;
}

void WriteLogLine(const char* line) {
    if (S().writer)
        S().writer(line);
    else
        os::OutputDebugText(line);
}

void LogOnce(uint64_t key, const std::string& line) {
    if (S().logged.insert(key).second)
        WriteLogLine(line.c_str());
}

const char* FramebufferStatusText(GLenum status) {
    switch (status) {
        case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
            return "incomplete attachment";
        case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
            return "no attachment";
        case GL_FRAMEBUFFER_UNSUPPORTED:
            return "unsupported combination of formats";
        case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE:
            return "mixed sample counts";
        case GL_FRAMEBUFFER_UNDEFINED:
            return "undefined";
        default:
            return "incomplete";
    }
}

}  // namespace gfx::gl
