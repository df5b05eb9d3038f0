// The OpenGL backend's factory: the one adapter (the GL renderer), its modes, formats and capabilities, and device
// creation on the SDL window or on a hidden window of the backend's own.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/driver_leaks.h"
#include "platform/gfx/gl/gl_backend.h"
#include "platform/gfx/gl/gl_device.h"
#include "platform/gfx/gl/programs/builtin_programs.h"

namespace gfx::gl {
namespace {

// Creating the factory raises SDL video, opens a small hidden window with an OpenGL 3.3 core
// context, reads what the driver says about itself and drops that context again. The factory then
// answers adapter questions from those stored values and from fixed tables, while display modes
// are asked of SDL at each call. Creating a device repeats the context setup on the caller's
// resolved window or on a hidden one. Attributes must be set after video is up and before a window
// or context is made. The driver hook and the window resolver are process-wide and set from
// outside.
void (*g_driverLoadedHook)() = nullptr;

// Runs once for the probe context and once for each device context, right after creation, so the
// hook finds that context current.
void DriverLoaded() {
    if (g_driverLoadedHook)
        g_driverLoadedHook();
}

// The function-local static is initialised at first use, so a resolver can be set even during
// another source's static initialisation. It returns a reference because SetWindowResolver assigns
// through it.
WindowResolver& Resolver() {
    static WindowResolver resolver = nullptr;
    return resolver;
}

// PCI vendor numbers by a word of the GL vendor string; software renderers report none.
struct VendorRow {
    const char* word;
    uint32_t id;
};
// The first row whose word occurs in the vendor string wins. The search is case-sensitive, which
// keeps "ATI" from matching the "ati" inside "Corporation".
const VendorRow kVendors[] = {{"NVIDIA", 0x10DE}, {"AMD", 0x1002}, {"ATI", 0x1002}, {"Intel", 0x8086}};

// The one list behind both depth checks, CheckDeviceFormat with depth usage and
// CheckDepthStencilMatch. The driver is not asked.
const uint32_t kDepthFormats[] = {FMT_D16, FMT_D24S8, FMT_D24X8, FMT_D32, FMT_D15S1, FMT_D24X4S4, FMT_D16_LOCKABLE};

// These attributes are global SDL state, read when a window or context is created. Double
// buffering belongs to the window's pixel format, so this has to run before HiddenWindow, not just
// before the context.
void SetCoreAttributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // A debug context reports every GL error as it happens (the attribute outlives this call, so it is always set).
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, DebugOutputWanted() ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
}

// A hidden GL window of the backend's own (headless drawing, the adapter probe).
SDL_Window* HiddenWindow(int w, int h) {
    return SDL_CreateWindow("zentrix", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                            SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
}

// Everything that is not exactly 16 bits counts as X8R8G8B8, so SDL's 24-bit RGB888 and its 32-bit
// ARGB8888 modes land in the same format.
uint32_t ModeFormat(uint32_t sdlFormat) {
    return SDL_BITSPERPIXEL(sdlFormat) == 16 ? FMT_R5G6B5 : FMT_X8R8G8B8;
}

// Holds the probe's results and one count on SDL's video subsystem, taken by CreateFactory.
// Adapter 0 is the only valid index.
class GLFactory : public Counted<Factory> {
public:
    GLFactory(const std::string& renderer, const std::string& vendor, const std::string& version) {
        // snprintf cuts long driver strings to the field and always terminates them.
        snprintf(identifier_.description, sizeof identifier_.description, "%s", renderer.c_str());
        snprintf(identifier_.driver, sizeof identifier_.driver, "%s", version.c_str());
        snprintf(identifier_.deviceName, sizeof identifier_.deviceName, "%s", "display0");
        for (const VendorRow& row : kVendors)
            if (vendor.find(row.word) != std::string::npos) {
                identifier_.vendorId = row.id;
                break;
            }
    }
    // Gives back the count CreateFactory took. SDL counts these calls, so a device that took its
    // own count in CreateDevice keeps video running after the factory is gone.
    ~GLFactory() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

    uint32_t GetAdapterCount() override { return 1; }
    uint64_t GetAdapterMemory(uint32_t adapter) override { return adapter == 0 ? videoMemory_ : 0; }
    // No driver here speaks the private escapes.
    Result DriverEscape(uint32_t, const void*, uint32_t, void*, uint32_t) override { return kErrInvalidCall; }
    void SetVideoMemory(uint64_t bytes) { videoMemory_ = bytes; }
    Result GetAdapterIdentifier(uint32_t adapter, AdapterIdentifier* out) override {
        if (adapter != 0 || !out)
            return kErrInvalidCall;
        *out = identifier_;
        return kOk;
    }
    Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* out) override {
        SDL_DisplayMode m;
        if (adapter != 0 || SDL_GetDesktopDisplayMode(0, &m) != 0)
            return kErrInvalidCall;
        *out = DisplayMode{uint32_t(m.w), uint32_t(m.h), uint32_t(m.refresh_rate), ModeFormat(m.format)};
        return kOk;
    }
    uint32_t GetAdapterModeCount(uint32_t adapter, uint32_t format) override {
        return adapter == 0 ? uint32_t(Modes(format).size()) : 0;
    }
    Result EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t index, DisplayMode* out) override {
        if (adapter != 0)
            return kErrInvalidCall;
        // The list is rebuilt for every call, so an index from GetAdapterModeCount holds only for
        // the same format and while the display's modes stay the same.
        std::vector<DisplayMode> modes = Modes(format);
        if (index >= modes.size())
            return kErrInvalidCall;
        *out = modes[index];
        return kOk;
    }
    Result GetDeviceCaps(uint32_t adapter, uint32_t, Caps* out) override {
        if (adapter != 0 || !out)
            return kErrInvalidCall;
        // Zeroed first, so a capability not set below reads as absent.
        Caps c{};
        c.devCaps = DEVCAPS_HWTRANSFORMANDLIGHT | DEVCAPS_PUREDEVICE;
        c.rasterCaps = RASTERCAPS_DEPTHBIAS | RASTERCAPS_SLOPESCALEDEPTHBIAS;
        c.textureFilterCaps = FILTERCAPS_MIPFPOINT | FILTERCAPS_MIPFLINEAR;
        c.stencilCaps = STENCILCAPS_TWOSIDED;
        c.presentationIntervals = PRESENT_INTERVAL_ONE | PRESENT_INTERVAL_IMMEDIATE;
        // The stage and constant limits are the same constants that size the device's texture and
        // vertex constant arrays; raising one here alone would let callers go past those arrays.
        c.maxSimultaneousTextures = kStages;
        c.maxAnisotropy = 16;
        c.maxUserClipPlanes = 6;
        c.vertexShaderVersion = VertexShaderVersion(3, 0);
        c.pixelShaderVersion = PixelShaderVersion(3, 0);
        c.maxVertexShaderConst = kVertexConsts;
        c.declTypes = DTCAPS_UBYTE4 | DTCAPS_UBYTE4N | DTCAPS_SHORT2N | DTCAPS_SHORT4N | DTCAPS_USHORT2N |
                      DTCAPS_USHORT4N | DTCAPS_UDEC3 | DTCAPS_DEC3N | DTCAPS_FLOAT16_2 | DTCAPS_FLOAT16_4;
        *out = c;
        return kOk;
    }
    Result CheckDeviceType(uint32_t adapter, uint32_t, uint32_t display, uint32_t, int32_t windowed) override {
        if (adapter != 0)
            return kErrInvalidCall;
        // The whole "or" chain is the condition. A windowed device accepts any display format, a
        // fullscreen one only the two that ModeFormat can produce.
        return windowed || display == FMT_X8R8G8B8 || display == FMT_R5G6B5 ? kOk : kErrNotAvailable;
    }
    Result CheckDeviceFormat(uint32_t adapter, uint32_t, uint32_t, uint32_t usage, uint32_t resourceType,
                             uint32_t format) override {
        if (adapter != 0)
            return kErrInvalidCall;
        // Depth usage is settled by the depth list alone, before the colour format table is
        // consulted.
        if (usage & USAGE_DEPTHSTENCIL)
            return IsDepth(format) ? kOk : kErrNotAvailable;
        const FormatInfo* f = FindFormat(format);
        if (!f || ((usage & USAGE_RENDERTARGET) && !f->renderTarget))
            return kErrNotAvailable;
        (void)resourceType;
        // The resource type plays no part: flat, cube and volume textures get the same answer.
        return kOk;
    }
    Result CheckDepthStencilMatch(uint32_t adapter, uint32_t, uint32_t, uint32_t, uint32_t depth) override {
        return adapter == 0 && IsDepth(depth) ? kOk : kErrNotAvailable;
    }
    // Non-maskable multisampling offers one quality level per sample count the context can draw with: quality q
    // draws with q + 1 samples (the driver rounds up to a count it has), up to its most.
    Result CheckDeviceMultiSampleType(uint32_t adapter, uint32_t, uint32_t, int32_t, uint32_t type,
                                      uint32_t* qualities) override {
        if (adapter != 0)
            return kErrInvalidCall;
        uint32_t levels = 1;
        if (type == MULTISAMPLE_NONMASKABLE) {
            if (maxSamples_ < 2)
                return kErrNotAvailable;
            // With a most of 8 samples this reports 8 levels, qualities 0 to 7, and quality 7
            // draws with 8 samples. A most of 0 or 1 was refused above.
            levels = maxSamples_;
        } else if (type != MULTISAMPLE_NONE) {
            return kErrNotAvailable;
        }
        if (qualities)
            *qualities = levels;
        return kOk;
    }
    // Caps the offered levels at 16, so a driver reporting 32 still gives qualities 0 to 15.
    void SetMaxSamples(uint32_t samples) { maxSamples_ = std::min(samples, 16u); }
    Result CreateDevice(uint32_t adapter, uint32_t, intptr_t focusWindow, uint32_t, PresentParameters* params,
                        Device** out) override {
        *out = nullptr;
        if (adapter != 0 || !params)
            return kErrInvalidCall;
        intptr_t word = params->deviceWindow ? params->deviceWindow : focusWindow;
        // Null when there is no resolver, no window word or no match; the device then gets a
        // hidden window.
        SDL_Window* window = ResolveWindow(word);
        bool own = false;
        // Checked before the subsystem count is taken, so this return has nothing to undo.
        if (window && !(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) {
            GlLog("GL: the window was not made for OpenGL\n");
            return kErrNotAvailable;
        }
        // The device's own count on video, separate from the factory's. The failure path below
        // gives it back; on success it stays taken.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return kErrNotAvailable;
        SetCoreAttributes();
        if (!window) {
            // Each side falls back separately: a width of 800 with a height of 0 gives 800 by 480.
            window = HiddenWindow(int(params->backBufferWidth ? params->backBufferWidth : 640),
                                  int(params->backBufferHeight ? params->backBufferHeight : 480));
            own = true;
        }
        SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
        if (!context) {
            // The error text is read before the cleanup, whose SDL calls could replace it.
            GlLog("GL: no OpenGL 3.3 core context: %s\n", SDL_GetError());
            // Only a window made here is destroyed; a resolved one still belongs to the caller.
            if (own && window)
                SDL_DestroyWindow(window);
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return kErrNotAvailable;
        }
        DriverLoaded();
        // The swap interval applies to the current context, so it must follow the context's
        // creation. Every setting other than immediate waits for one refresh.
        SDL_GL_SetSwapInterval(params->presentationInterval == PRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
        auto* device = new GLDevice(window, own, context, *params);
        *out = device;
        return kOk;
    }

private:
    static bool IsDepth(uint32_t format) {
        for (uint32_t f : kDepthFormats)
            if (f == format)
                return true;
        return false;
    }
    static std::vector<DisplayMode> Modes(uint32_t format) {
        std::vector<DisplayMode> modes;
        // A negative count on failure skips the loop and leads to the desktop fallback.
        int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode m;
            // Modes that differ only in refresh rate stay separate entries.
            if (SDL_GetDisplayMode(0, i, &m) == 0 && m.w > 0 && m.h > 0 && ModeFormat(m.format) == format)
                modes.push_back(DisplayMode{uint32_t(m.w), uint32_t(m.h), uint32_t(m.refresh_rate), format});
        }
        // A display without a mode list (the offscreen driver lists one empty mode) offers its desktop mode.
        SDL_DisplayMode desktop;
        // This also runs when the display lists modes but none in the wanted format. The desktop
        // must match too, so asking for R5G6B5 on a 32-bit desktop yields an empty list.
        if (modes.empty() && SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0 &&
            ModeFormat(desktop.format) == format)
            modes.push_back(
                DisplayMode{uint32_t(desktop.w), uint32_t(desktop.h), uint32_t(desktop.refresh_rate), format});
        return modes;
    }

    AdapterIdentifier identifier_{};
    // In bytes; 0 means the driver gave no figure.
    uint64_t videoMemory_ = 0;
    uint32_t maxSamples_ = 0;  // the probe context's most samples a renderbuffer can have
};

// The video memory the current context's driver reports: NVIDIA's memory-info extension (KB), else Mesa's renderer
// query under GLX (MB); 0 when neither answers.
uint64_t ProbeVideoMemory() {
    // Needs a current context. A core profile has no single extension string, so the names are
    // fetched one by one by index.
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    bool nvx = false;
    for (GLint i = 0; i < count; ++i) {
        const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
        if (name && strcmp(name, "GL_NVX_gpu_memory_info") == 0)
            nvx = true;
    }
    // Asking for this value without the extension would raise a GL error. An answer of 0 falls
    // through to the next query.
    if (nvx) {
        constexpr GLenum kDedicatedVidmemNvx = 0x9047;
        GLint kb = 0;
        glGetIntegerv(kDedicatedVidmemNvx, &kb);
        if (kb > 0)
            return uint64_t(kb) * 1024u;
    }
    // The GLX query exists only on X11 contexts; other drivers (offscreen, Wayland) do not answer.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && strcmp(driver, "x11") == 0) {
        using QueryFn = int (*)(int attribute, unsigned int* value);
        auto query = reinterpret_cast<QueryFn>(SDL_GL_GetProcAddress("glXQueryCurrentRendererIntegerMESA"));
        constexpr int kRendererVideoMemoryMesa = 0x8187;
        unsigned int mb = 0;
        // Widened before the shift: 8192 MB becomes 8589934592 bytes, which would not fit in 32
        // bits.
        if (query && query(kRendererVideoMemoryMesa, &mb) && mb > 0)
            return uint64_t(mb) << 20;
    }
    return 0;
}

}  // namespace

// Returns null on failure with the probe window and the video count given back. On success the
// count passes to the factory.
Factory* CreateFactory(uint32_t) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        GlLog("GL: no video: %s\n", SDL_GetError());
        return nullptr;
    }
    // Probe once for a 3.3 core context and read the renderer's identity from it.
    SetCoreAttributes();
    // Saved first because creating the probe context makes it current in place of the caller's.
    SDL_GLContext previous = SDL_GL_GetCurrentContext();
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    SDL_Window* probe = HiddenWindow(16, 16);
    SDL_GLContext context = probe ? SDL_GL_CreateContext(probe) : nullptr;
    if (!context) {
        GlLog("GL: no OpenGL 3.3 core context: %s\n", SDL_GetError());
        if (probe)
            SDL_DestroyWindow(probe);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    DriverLoaded();
    auto text = [](GLenum name) {
        // glGetString can return null, from which a std::string must not be built. The copy also
        // outlives the probe context.
        const GLubyte* s = glGetString(name);
        return std::string(s ? reinterpret_cast<const char*>(s) : "");
    };
    auto* factory = new GLFactory(text(GL_RENDERER), text(GL_VENDOR), text(GL_VERSION));
    factory->SetVideoMemory(ProbeVideoMemory());
    GLint samples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &samples);
    // Negative values are raised to 0 before the cast; -1 would otherwise turn into a huge count
    // and be offered as 16 samples.
    factory->SetMaxSamples(uint32_t(std::max(samples, 0)));
    // The engine creates its built-in programs by name; their GLSL is carried by this backend.
    RegisterBuiltinPrograms();
    // Everything read from the driver has to be read before this point.
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(probe);
    // Puts the caller's context back, so making a factory does not disturb drawing already under
    // way.
    if (previous)
        SDL_GL_MakeCurrent(previousWindow, previous);
    return factory;
}

}  // namespace gfx::gl

// Set it before CreateFactory for the hook to see the probe context as well; null switches it off.
void gfx::SetDriverLoadedHook(void (*hook)()) {
    gl::g_driverLoadedHook = hook;
}

namespace gfx::gl {

// Affects later lookups only; a device keeps the window it was created with.
void SetWindowResolver(WindowResolver resolver) {
    Resolver() = resolver;
}

// A zero word never reaches the resolver.
SDL_Window* ResolveWindow(intptr_t window) {
    return Resolver() && window ? Resolver()(window) : nullptr;
}

}  // namespace gfx::gl
