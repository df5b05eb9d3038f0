// Adapters and the device context: start-up enumeration, context creation and destruction, present settings,
// swap chains, gamma and the state dump.
#include <cmath>
#include <cstring>

#include "core/log.h"
#include "render/render_local.h"

using namespace gfx;

// Owns the graphics factory, the adapter list and the single device context in g_v3d. V3D_Init
// loads the factory and builds a tree of adapters, modes, formats and refresh rates;
// V3D_CreateContext then picks an adapter by its list position, opens the device and starts the
// other render modules, and V3D_DestroyContext stops them in reverse. V3D_Shutdown undoes all of
// it. Swap effect, present interval, instancing flag and client-rectangle provider are kept
// outside g_v3d, so they survive its clearing and can be set before a context exists. Most getters
// answer with a neutral value when no context is open.
V3DCONTEXT g_v3d;
// In both pairs index 0 is for full screen and index 1 for windowed mode. The setters only store a
// value; V3D_CreateContext copies it into the present parameters.
uint32_t g_v3dSwapEffect[2] = {SWAPEFFECT_DISCARD, SWAPEFFECT_DISCARD};
uint32_t g_v3dPresentInterval[2] = {PRESENT_INTERVAL_ONE, PRESENT_INTERVAL_IMMEDIATE};
int32_t g_v3dAllowInstancing = 0;
// The three callback lists are created by V3D_Init and are null again after V3D_Shutdown, so
// registrations do not carry over to a new start.
V3DLIST* g_v3dLostCallbacks = nullptr;
V3DLIST* g_v3dResetCallbacks = nullptr;
V3DLIST* g_v3dResizeCallbacks = nullptr;
// Optional. Without it, a windowed context keeps offset 0, 0 and the size passed to
// V3D_CreateContext.
V3DClientRectFn g_v3dClientRect = nullptr;

namespace {

// The factory reference is held from V3D_Init to V3D_Shutdown; contexts borrow it through
// g_v3d.d3d.
Factory* g_d3d = nullptr;
V3DLIST* g_adapters = nullptr;

// The graphics-chip table. Only the per-vendor wildcard rows are carried: the per-chip rows of the original data are
// not available to this client, so every chip resolves to its vendor's row (family 0).
const V3DGPUINFO kGpuTable[] = {
    {0x10DE, 0xFFFF, 0x100, 0, "NVidia Device"},  {0x12D2, 0xFFFF, 0x100, 0, "NVidia Device"},
    {0x121A, 0xFFFF, 0x200, 0, "3DFX Device"},    {0x1002, 0xFFFF, 0x300, 0, "ATI Device"},
    {0x102B, 0xFFFF, 0x400, 0, "Matrox Device"},  {0x3D3D, 0xFFFF, 0x500, 0, "3DLabs Device"},
    {0x5333, 0xFFFF, 0x600, 0, "S3 Device"},      {0x8086, 0xFFFF, 0x700, 0, "Intel Device"},
    {0x104A, 0xFFFF, 0x800, 0, "PowerVR Device"},
};

const uint32_t kBackBufferFormats[] = {FMT_X1R5G5B5, FMT_A1R5G5B5, FMT_R5G6B5,
                                       FMT_X8R8G8B8, FMT_A8R8G8B8, FMT_A2R10G10B10};
struct DepthFormat {
    uint32_t format;
    int32_t depthBits;
    int32_t stencilBits;
};
const DepthFormat kDepthFormats[] = {
    {FMT_D16_LOCKABLE, 16, 0}, {FMT_D32, 32, 0},   {FMT_D15S1, 15, 1},   {FMT_D24S8, 24, 8},
    {FMT_D16, 16, 0},          {FMT_D24X8, 24, 0}, {FMT_D24X4S4, 24, 4},
};

const char* Describe(int32_t format) {
    const char* d = V3D_GetFormatDescription(format);
    // The fallback text keeps the list labels from being null for a format without a description.
    return d ? d : "D3DFMT_UNKNOWN";
}

void FreeModeFormat(V3DMODEFORMAT* f) {
    // The entries of these three lists carry numbers and labels but no data pointer, so destroying
    // the lists is enough.
    V3D_ListDestroy(f->refreshRates);
    V3D_ListDestroy(f->depthFormats);
    V3D_ListDestroy(f->multiSample);
    V3D_Free(f);
}

void FreeAdapter(V3DADAPTER* a) {
    if (!a)
        return;
    if (a->modes) {
        // Works from the inside out: the data of a node is freed while the node itself is still
        // needed to reach the next one, and the list goes last. An adapter without a mode list, as
        // ReadAdapter may leave on failure, is accepted. The displayName field is not freed
        // because it points to constant text.
        for (V3DLISTNODE* n = a->modes->head; n; n = n->next) {
            auto* mode = static_cast<V3DMODE*>(n->data);
            if (mode->formats)
                for (V3DLISTNODE* f = mode->formats->head; f; f = f->next)
                    FreeModeFormat(static_cast<V3DMODEFORMAT*>(f->data));
            V3D_ListDestroy(mode->formats);
            V3D_Free(mode);
        }
        V3D_ListDestroy(a->modes);
    }
    V3D_Free(a->description);
    V3D_Free(a);
}

char* CopyText(const char* text) {
    // At most 511 characters are taken, so the scan stays bounded. The caller owns the copy and
    // releases it with V3D_Free; null means no memory.
    size_t n = strnlen(text, 511);
    auto* copy = static_cast<char*>(V3D_Malloc(n + 1));
    if (copy) {
        memcpy(copy, text, n);
        copy[n] = 0;
    }
    return copy;
}

V3DMODEFORMAT* NewModeFormat(uint32_t ordinal, uint32_t deviceType, uint32_t format) {
    auto* f = static_cast<V3DMODEFORMAT*>(V3D_Calloc(sizeof(V3DMODEFORMAT)));
    if (!f)
        return nullptr;
    f->format = int32_t(format);
    f->refreshRates = V3D_ListCreate();
    f->depthFormats = V3D_ListCreate();
    f->multiSample = V3D_ListCreate();
    for (const DepthFormat& d : kDepthFormats) {
        // A depth format must pass two tests: it can be a depth-stencil surface in this display
        // format, and it can be paired with a render target of the same format. The list keeps the
        // order of kDepthFormats.
        if (Failed(g_d3d->CheckDeviceFormat(ordinal, deviceType, format, USAGE_DEPTHSTENCIL, RTYPE_SURFACE, d.format)))
            continue;
        if (Failed(g_d3d->CheckDepthStencilMatch(ordinal, deviceType, format, format, d.format)))
            continue;
        V3D_ListAddTail(f->depthFormats, Describe(int32_t(d.format)), int32_t(d.format), nullptr);
        if (d.stencilBits > 0)
            f->hasStencil = 1;
    }
    uint32_t qualities = 0;
    if (!Failed(
            g_d3d->CheckDeviceMultiSampleType(ordinal, deviceType, format, 0, MULTISAMPLE_NONMASKABLE, &qualities))) {
        // The driver reports a number of quality levels. V3D_CreateContext subtracts one from its
        // multisample argument, so with 4 levels the arguments 1 to 4 select qualities 0 to 3.
        f->multiSampleQualities = int32_t(qualities);
        V3D_ListAddTail(f->multiSample, nullptr, int32_t(qualities), nullptr);
    }
    return f;
}

// Turns the driver's flat list into size, then format, then refresh rate. A 1920 x 1080 mode
// reported at 60 and 144 Hz in one format becomes one V3DMODE with one V3DMODEFORMAT holding two
// rates.
void EnumerateModes(V3DADAPTER* a) {
    uint32_t ordinal = uint32_t(a->ordinal);
    for (uint32_t format : kBackBufferFormats) {
        uint32_t count = g_d3d->GetAdapterModeCount(ordinal, format);
        for (uint32_t i = 0; i < count; ++i) {
            DisplayMode m{};
            if (Failed(g_d3d->EnumAdapterModes(ordinal, format, i, &m)))
                continue;
            if (m.width < 800 || m.height < 600)
                continue;
            // The final 0 asks about full-screen use; windowed support is tested separately in
            // ReadAdapter.
            if (Failed(g_d3d->CheckDeviceType(ordinal, a->deviceType, m.format, m.format, 0)))
                continue;
            V3DMODE* mode = nullptr;
            // Modes are matched by size alone, so the same size reported under another back-buffer
            // format joins the existing entry.
            for (V3DLISTNODE* n = a->modes->head; n; n = n->next) {
                auto* candidate = static_cast<V3DMODE*>(n->data);
                if (candidate->width == int32_t(m.width) && candidate->height == int32_t(m.height))
                    mode = candidate;
                if (mode)
                    break;
            }
            if (!mode) {
                mode = static_cast<V3DMODE*>(V3D_Calloc(sizeof(V3DMODE)));
                if (!mode)
                    continue;
                mode->width = int32_t(m.width);
                mode->height = int32_t(m.height);
                mode->formats = V3D_ListCreate();
                V3D_ListAddTail(a->modes, nullptr, 0, mode);
            }
            V3DMODEFORMAT* f = nullptr;
            for (V3DLISTNODE* n = mode->formats->head; n && !f; n = n->next)
                if (static_cast<V3DMODEFORMAT*>(n->data)->format == int32_t(m.format))
                    f = static_cast<V3DMODEFORMAT*>(n->data);
            if (!f) {
                // The depth and multisample checks run once per size and format pair, not for each
                // refresh rate.
                f = NewModeFormat(ordinal, a->deviceType, m.format);
                if (!f)
                    continue;
                V3D_ListAddTail(mode->formats, Describe(int32_t(m.format)), int32_t(m.format), f);
            }
            V3D_ListAddTail(f->refreshRates, nullptr, int32_t(m.refreshRate), nullptr);
        }
    }
}

// Returns null when the adapter cannot be identified, has no capabilities for the chosen device
// type or memory runs out; V3D_Init then leaves it out of the list.
V3DADAPTER* ReadAdapter(uint32_t ordinal) {
    AdapterIdentifier id{};
    if (Failed(g_d3d->GetAdapterIdentifier(ordinal, &id)))
        return nullptr;
    auto* a = static_cast<V3DADAPTER*>(V3D_Calloc(sizeof(V3DADAPTER)));
    if (!a)
        return nullptr;
    // Ends the text by force, because strstr below relies on a terminator.
    id.description[sizeof id.description - 1] = 0;
    bool perfHud = strstr(id.description, "PerfHUD") != nullptr;
    a->ordinal = int32_t(ordinal);
    a->vendorId = int32_t(id.vendorId);
    a->deviceId = int32_t(id.deviceId);
    memcpy(a->deviceIdentifier, id.deviceIdentifier, 16);
    // The driver version is four 16-bit numbers packed into two words: a high word of 0x0006000E
    // gives product 6 and version 14.
    a->driverProduct = int32_t(id.driverVersionHigh >> 16);
    a->driverVersion = int32_t(id.driverVersionHigh & 0xFFFF);
    a->driverSubVersion = int32_t(id.driverVersionLow >> 16);
    a->driverBuild = int32_t(id.driverVersionLow & 0xFFFF);
    a->enumerated = 1;
    // The reference type also serves as the mark of a PerfHUD adapter: V3D_CreateContext tests for
    // it when choosing vertex processing.
    a->deviceType = perfHud ? DEVTYPE_REF : DEVTYPE_HAL;
    if (perfHud)
        a->displayName = "NVIDIA NVPerfHUD";
    DisplayMode desktop{};
    g_d3d->GetAdapterDisplayMode(ordinal, &desktop);
    a->desktopWidth = int32_t(desktop.width);
    a->desktopHeight = int32_t(desktop.height);
    a->desktopFormat = int32_t(desktop.format);
    a->desktopRefresh = int32_t(desktop.refreshRate);
    if (Failed(g_d3d->GetDeviceCaps(ordinal, a->deviceType, &a->caps))) {
        // A plain free is enough here, since no text or list belongs to the adapter yet; from the
        // description onwards FreeAdapter is needed.
        V3D_Free(a);
        return nullptr;
    }
    a->windowedSupported = !Failed(g_d3d->CheckDeviceType(ordinal, a->deviceType, desktop.format, desktop.format, 1));
    if (const V3DGPUINFO* row = V3D_LookupGpu(a->vendorId, a->deviceId)) {
        a->vendorClass = row->vendorClass;
        a->family = row->family;
        if (!perfHud)
            a->displayName = row->name;
    }
    a->description = CopyText(id.description);
    a->modes = V3D_ListCreate();
    if (!a->description || !a->modes) {
        FreeAdapter(a);
        return nullptr;
    }
    EnumerateModes(a);
    return a;
}

void DestroyCallbackLists() {
    V3D_ListDestroyFree(g_v3dLostCallbacks);
    V3D_ListDestroyFree(g_v3dResetCallbacks);
    V3D_ListDestroyFree(g_v3dResizeCallbacks);
    // Clearing the pointers keeps a later V3D_Shutdown from destroying the same lists again.
    g_v3dLostCallbacks = g_v3dResetCallbacks = g_v3dResizeCallbacks = nullptr;
}

uint32_t IntervalOf(int n) {
    static const uint32_t kIntervals[] = {PRESENT_INTERVAL_ONE, PRESENT_INTERVAL_TWO, PRESENT_INTERVAL_THREE,
                                          PRESENT_INTERVAL_FOUR};
    // Anything outside 1 to 4 means presenting without waiting, and V3D_GetPresentInterval reports
    // that case as 0.
    return n >= 1 && n <= 4 ? kIntervals[n - 1] : PRESENT_INTERVAL_IMMEDIATE;
}

}  // namespace

void* V3D_Calloc(size_t size) {
    void* block = V3D_Malloc(size);
    // Returns null when the allocation fails. Callers rely on the zeroed memory, for example for
    // null list pointers and for flags that are only ever set to 1.
    if (block)
        memset(block, 0, size);
    return block;
}

const V3DGPUINFO* V3D_LookupGpu(int32_t vendorId, int32_t deviceId) {
    // The first match wins, so a row for a specific chip has to stand before its vendor's 0xFFFF
    // row. The result points into the constant table and must not be freed.
    for (const V3DGPUINFO& row : kGpuTable)
        if (row.vendorId == vendorId && (row.deviceId == deviceId || row.deviceId == 0xFFFF))
            return &row;
    return nullptr;
}

V3DLIST* V3D_GetAdapters() {
    return g_adapters;
}
int V3D_IsContextOpen() {
    return V3D_HasContext();
}

namespace {
// Counts the contexts opened: objects made in one are gone with it, and a new device may sit at the old one's address.
uint32_t g_contextSerial = 0;
}  // namespace

uint32_t V3D_GetContextSerial() {
    // The counter is raised before its first use, so the first context gets 1 and 0 stands for "no
    // context". An object can store the value and compare it later to learn whether its device is
    // still the open one.
    return V3D_HasContext() ? g_contextSerial : 0;
}

int V3D_Init() {
    // A second call starts afresh, which also closes an open context.
    if (g_adapters)
        V3D_Shutdown();
    FactoryMaker create = LoadFactoryMaker();
    if (!create)
        return V3D_ERR_NO_DIRECT3D;
    g_d3d = create(32);
    // The second value is tried only when the factory maker returns null for the first.
    if (!g_d3d)
        g_d3d = create(31);
    if (!g_d3d) {
        V3D_Shutdown();
        return V3D_ERR_NO_DIRECT3D;
    }
    g_v3dLostCallbacks = V3D_ListCreate();
    g_v3dResetCallbacks = V3D_ListCreate();
    g_v3dResizeCallbacks = V3D_ListCreate();
    g_adapters = V3D_ListCreate();
    uint32_t count = g_d3d->GetAdapterCount();
    for (uint32_t i = 0; i < count; ++i) {
        V3DADAPTER* a = ReadAdapter(i);
        // The list takes ownership when the append succeeds; otherwise the adapter is freed here.
        // As failed adapters are skipped, a list position can differ from the adapter's ordinal.
        if (a && !V3D_ListAddTail(g_adapters, nullptr, a->ordinal, a))
            FreeAdapter(a);
    }
    if (!g_adapters || g_adapters->count == 0) {
        V3D_Shutdown();
        return V3D_ERR_NO_ADAPTER;
    }
    return V3D_OK;
}

void V3D_Shutdown() {
    // The context goes first because g_v3d points to an entry of the adapter list and uses the
    // factory. V3D_Init also calls this on its failure paths, so it has to cope with a partly
    // built state.
    V3D_DestroyContext();
    if (g_adapters) {
        for (V3DLISTNODE* n = g_adapters->head; n; n = n->next)
            FreeAdapter(static_cast<V3DADAPTER*>(n->data));
        V3D_ListDestroy(g_adapters);
        g_adapters = nullptr;
    }
    DestroyCallbackLists();
    if (g_d3d)
        g_d3d->Release();
    g_d3d = nullptr;
}

int V3D_CreateContext(int adapterIndex, intptr_t window, int width, int height, int32_t backBufferFormat,
                      int fullScreen, int32_t depthFormat, int refreshRate, int multisample) {
    if (!g_adapters || !g_d3d)
        return V3D_ERR_NOT_INITIALISED;
    void* data = nullptr;
    // The index is a position in the V3D_GetAdapters list; the device itself is opened with the
    // ordinal stored in the entry. A bad index returns before the current context is touched.
    if (adapterIndex < 0 || !V3D_ListGetAt(g_adapters, adapterIndex, nullptr, &data) || !data)
        return V3D_ERR_BAD_ADAPTER;
    // From here on the previous context is gone, even if the new one cannot be created.
    V3D_DestroyContext();
    auto* a = static_cast<V3DADAPTER*>(data);
    // Fields not set below therefore start at zero, including the lost-device and gamma flags.
    memset(&g_v3d, 0, sizeof g_v3d);
    g_v3d.d3d = g_d3d;

    // Step 2: the formats.
    int32_t display = fullScreen ? backBufferFormat : a->desktopFormat;
    // Formats without alpha bits are replaced by A8R8G8B8 for the back buffer, while displayFormat
    // keeps the original value. A windowed context on an X8R8G8B8 desktop thus gets a back buffer
    // with an alpha channel.
    int32_t backFormat = (display == FMT_R8G8B8 || display == FMT_X8R8G8B8) ? int32_t(FMT_A8R8G8B8) : display;
    // Step 3: the present parameters.
    PresentParameters& p = g_v3d.present;
    p.backBufferWidth = uint32_t(width);
    p.backBufferHeight = uint32_t(height);
    p.backBufferFormat = uint32_t(backFormat);
    p.backBufferCount = 1;
    p.multiSampleType = multisample > 0 ? MULTISAMPLE_NONMASKABLE : MULTISAMPLE_NONE;
    // A multisample argument of 4 selects quality 3; 0 or less turns multisampling off.
    p.multiSampleQuality = multisample > 0 ? uint32_t(multisample - 1) : 0;
    int mode = fullScreen ? 0 : 1;
    p.swapEffect = g_v3dSwapEffect[mode];
    p.deviceWindow = window;
    p.windowed = !fullScreen;
    p.enableAutoDepthStencil = 1;
    p.autoDepthStencilFormat = uint32_t(depthFormat);
    p.fullScreenRefreshRate = fullScreen ? uint32_t(refreshRate) : 0;
    p.presentationInterval = g_v3dPresentInterval[mode];
    // The capability field has one bit per interval, so an interval the adapter lacks falls back
    // to one vertical blank.
    if (!(a->caps.presentationIntervals & p.presentationInterval))
        p.presentationInterval = PRESENT_INTERVAL_ONE;

    // Step 4: device type and behaviour.
    uint32_t behaviour = CREATE_FPU_PRESERVE;
    bool perfHud = a->deviceType == DEVTYPE_REF;
    if (perfHud)
        behaviour |= CREATE_HARDWARE_VERTEXPROCESSING;
    else if (a->caps.vertexShaderVersion >= VertexShaderVersion(2, 0))
        behaviour |= CREATE_HARDWARE_VERTEXPROCESSING | CREATE_PUREDEVICE;
    else
        behaviour |= CREATE_MIXED_VERTEXPROCESSING;
    // This overrides the choice above and is remembered, because the shader and vertex-processing
    // flags further down depend on it.
    int32_t forced = 0;
    if (a->vendorClass == 0x700 && a->family < 0x706) {
        // Older Intel chips (and any Intel chip the table does not name) run vertex work on the CPU.
        behaviour = CREATE_FPU_PRESERVE | CREATE_SOFTWARE_VERTEXPROCESSING;
        forced = 1;
    }
    Device* device = nullptr;
    if (Failed(g_d3d->CreateDevice(uint32_t(a->ordinal), a->deviceType, window, behaviour, &p, &device)) || !device) {
        // No device exists at this point, so clearing the structure is the whole clean-up.
        memset(&g_v3d, 0, sizeof g_v3d);
        LogPrintf(1, "V3D_CreateContext: device creation failed");
        return V3D_ERR_CREATE_DEVICE;
    }
    g_v3d.device = device;
    g_v3d.adapter = a;
    g_v3d.forcedSoftware = forced;
    // Counted only once a device exists, so a failed creation does not use up a serial.
    ++g_contextSerial;
    g_v3d.pureDevice = (behaviour & CREATE_PUREDEVICE) != 0;

    // Step 5.
    g_v3d.displayFormat = display;
    g_v3d.refreshRate = fullScreen ? refreshRate : a->desktopRefresh;
    g_v3d.depthFormat = depthFormat;
    g_v3d.window = window;
    g_v3d.width = width;
    g_v3d.height = height;
    g_v3d.multisample = multisample;
    g_v3d.windowed = !fullScreen;
    if (g_v3d.windowed && g_v3dClientRect) {
        // The size variables start from the requested values and are used only if the provider
        // succeeds. After that, width and height describe the client area and may differ from the
        // back-buffer size in the present parameters.
        int x = 0, y = 0, w = width, h = height;
        if (g_v3dClientRect(window, &x, &y, &w, &h)) {
            g_v3d.windowX = x;
            g_v3d.windowY = y;
            g_v3d.width = w;
            g_v3d.height = h;
        }
    }
    // Step 6.
    g_v3d.stencilBits = depthFormat == FMT_D15S1     ? 1
                        : depthFormat == FMT_D24S8   ? 8
                        : depthFormat == FMT_D24X4S4 ? 4
                                                     : 0;
    g_v3d.viewport = Viewport{0, 0, uint32_t(g_v3d.width), uint32_t(g_v3d.height), 0.0f, 1.0f};
    g_v3d.targetWidth = g_v3d.width;
    g_v3d.targetHeight = g_v3d.height;
    if (Failed(device->SetViewport(g_v3d.viewport))) {
        // None of the modules of step 14 has started yet, so the shutdown functions that
        // V3D_DestroyContext calls must accept being run without their start-up.
        V3D_DestroyContext();
        return V3D_ERR_VIEWPORT;
    }
    // Step 7.
    g_v3d.screenLeft = 0;
    g_v3d.screenRight = g_v3d.width;
    g_v3d.screenTop = 0;
    g_v3d.screenBottom = g_v3d.height;
    // Pixel shaders of version 2.0 and up have 32 float constants and earlier ones 8, so an
    // adapter with version 1.4 gets 8.
    g_v3d.psConstRegisters = a->caps.pixelShaderVersion >= PixelShaderVersion(2, 0) ? 32 : 8;
    // Step 8.
    device->SetStreamSource(0, nullptr, 0, 0);
    // A frequency of 1 is the normal, non-instanced setting for the two streams that instancing
    // uses.
    device->SetStreamSourceFreq(0, 1);
    device->SetStreamSourceFreq(1, 1);
    device->SetIndices(nullptr);
    V3D_InitStateCaches();
    V3D_SendShaderConstants();
    V3D_SetIdentityTransforms();
    // Step 9.
    uint32_t psVersion = a->caps.pixelShaderVersion & 0xFFFF;
    // The mask removes the tag in the upper half of the version and leaves major and minor. An
    // adapter without pixel shaders is treated as having no vertex shaders either, so hwShaders
    // becomes 0 unless the software path is forced.
    g_v3d.vsVersion = psVersion ? a->caps.vertexShaderVersion : 0;
    g_v3d.hwShaders = g_v3d.vsVersion >= VertexShaderVersion(1, 1);
    g_v3d.hwTnL = (a->caps.devCaps & DEVCAPS_HWTRANSFORMANDLIGHT) != 0;
    if (forced) {
        // With software vertex processing the CPU runs the vertex shaders, so they are marked
        // usable whatever the capability check gave.
        g_v3d.softwareVP = 1;
        g_v3d.hwShaders = 1;
    } else {
        g_v3d.softwareVP = !g_v3d.hwTnL;
    }
    device->SetSoftwareVertexProcessing(g_v3d.softwareVP);
    // Step 10.
    if (a->caps.rasterCaps & RASTERCAPS_DITHER)
        V3D_SetRenderState(RS_DITHERENABLE, 1);
    if (multisample > 0)
        V3D_SetRenderState(RS_MULTISAMPLEANTIALIAS, 1);
    if (a->caps.textureFilterCaps & FILTERCAPS_MIPFLINEAR)
        for (int s = 0; s < 8; ++s)
            V3D_SetTrilinear(s, 1);
    // Step 11.
    if (g_v3d.vsVersion >= VertexShaderVersion(3, 0)) {
        // Vertex shader 3.0 hardware has instancing built in, so no format check is needed.
        g_v3d.hwInstancing = 1;
    } else if (g_v3dAllowInstancing &&
               !Failed(g_d3d->CheckDeviceFormat(0, DEVTYPE_HAL, FMT_X8R8G8B8, 0, RTYPE_SURFACE, FMT_INST))) {
        g_v3d.hwInstancing = 1;
        // Adapters below 3.0 may offer instancing through a special format code; writing that code
        // to the point-size state switches it on. This path is taken only when the caller has
        // allowed it.
        V3D_SetRenderState(RS_POINTSIZE, FMT_INST);
    }
    // Step 12.
    V3D_DisableFog();
    g_v3d.blendMode = 0;
    g_v3d.addressing = 0;
    g_v3d.cullMode = CULL_NONE;
    g_v3d.wireframe = 0;
    g_v3d.lineTexturing = 0;
    // Step 13.
    if (g_v3d.hwInstancing) {
        // Stream 0 holds one vertex in 32 bytes: position at 0, normal at 12, texture coordinates
        // at 24. Stream 1 holds four float4 values per instance, 64 bytes in all, read as texture
        // coordinates 1 to 4. Buffers used with this declaration must match these offsets.
        const VertexElement elements[] = {
            {0, 0, DECLTYPE_FLOAT3, 0, DECLUSAGE_POSITION, 0},  {0, 12, DECLTYPE_FLOAT3, 0, DECLUSAGE_NORMAL, 0},
            {0, 24, DECLTYPE_FLOAT2, 0, DECLUSAGE_TEXCOORD, 0}, {1, 0, DECLTYPE_FLOAT4, 0, DECLUSAGE_TEXCOORD, 1},
            {1, 16, DECLTYPE_FLOAT4, 0, DECLUSAGE_TEXCOORD, 2}, {1, 32, DECLTYPE_FLOAT4, 0, DECLUSAGE_TEXCOORD, 3},
            {1, 48, DECLTYPE_FLOAT4, 0, DECLUSAGE_TEXCOORD, 4}, kDeclEnd,
        };
        if (Failed(device->CreateVertexDeclaration(elements, &g_v3d.instancingDecl)))
            g_v3d.instancingDecl = nullptr;
    }
    // Step 14.
    device->GetBackBuffer(0, 0, &g_v3d.backBuffer);
    V3D_InitQueries();
    g_v3d.stateBlocks = V3D_ListCreate();
    V3D_InitTextures();
    V3D_InitVertexShaders();
    V3D_InitPixelShaders();
    V3D_RegisterStandardDecls();
    V3D_InitVertexBuffers();
    V3D_InitIndexBuffers();
    V3D_InitBatch();
    return V3D_OK;
}

void V3D_DestroyContext() {
    if (!V3D_HasContext())
        return;
    // The modules stop in the reverse of their start order, while the device is still alive for
    // them. Calling this without a context does nothing.
    Device* device = g_v3d.device;
    V3D_ShutdownBatch();
    V3D_DestroyIndexBuffers();
    V3D_DestroyVertexBuffers();
    V3D_DestroyVertexDecls();
    V3D_DestroyPixelShaders();
    V3D_DestroyVertexShaders();
    V3D_ShutdownTextures();
    V3D_DestroyStateBlocks();
    V3D_ShutdownQueries();
    // Needs the device and the saved ramp, so it must run before the release and the clearing
    // below.
    V3D_RestoreGamma();
    // Unbinding makes the device drop its references to shaders, buffers and textures.
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetVertexDeclaration(nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    for (uint32_t s = 0; s < 8; ++s)
        device->SetTexture(s, nullptr);
    V3D_ReleaseSavedTargets();
    if (g_v3d.instancingDecl)
        g_v3d.instancingDecl->Release();
    if (g_v3d.backBuffer)
        g_v3d.backBuffer->Release();
    device->Release();
    // The adapter entry is only borrowed, so clearing the pointer is enough; it still belongs to
    // the adapter list.
    memset(&g_v3d, 0, sizeof g_v3d);
}

void V3D_SetSwapEffect(int kind, int fullScreen) {
    static const uint32_t kEffects[] = {SWAPEFFECT_DISCARD, SWAPEFFECT_FLIP, SWAPEFFECT_COPY};
    // An unknown kind is ignored and the previous effect stays.
    if (kind < 0 || kind > 2)
        return;
    g_v3dSwapEffect[fullScreen ? 0 : 1] = kEffects[kind];
}

int V3D_GetSwapEffect(int fullScreen) {
    uint32_t e = g_v3dSwapEffect[fullScreen ? 0 : 1];
    // The inverse of the table in V3D_SetSwapEffect: 1 is flip, 2 is copy, and discard gives 0.
    return e == SWAPEFFECT_FLIP ? 1 : e == SWAPEFFECT_COPY ? 2 : 0;
}

void V3D_SetPresentInterval(int fullScreen, int n) {
    g_v3dPresentInterval[fullScreen ? 0 : 1] = IntervalOf(n);
}

int V3D_GetPresentInterval(int fullScreen) {
    // Finds the number by comparing the stored value with what IntervalOf gives for 1 to 4; no
    // match means immediate presentation.
    for (int n = 1; n <= 4; ++n)
        if (g_v3dPresentInterval[fullScreen ? 0 : 1] == IntervalOf(n))
            return n;
    return 0;
}

void V3D_SetClientRectProvider(V3DClientRectFn provider) {
    g_v3dClientRect = provider;
}

void V3D_UpdateWindowRect() {
    // Full-screen contexts have no client offset, so they are left alone.
    if (!V3D_HasContext() || !g_v3d.windowed || !g_v3dClientRect)
        return;
    int x = 0, y = 0, w = 0, h = 0;
    if (!g_v3dClientRect(g_v3d.window, &x, &y, &w, &h))
        return;
    // The new offset is what cursor positions and windowed screenshots add to their coordinates.
    // Only the recorded numbers change here; the back buffer is not resized.
    g_v3d.windowX = x;
    g_v3d.windowY = y;
    g_v3d.width = g_v3d.targetWidth = w;
    g_v3d.height = g_v3d.targetHeight = h;
}

void V3D_AllowInstancingHack(int flag) {
    // V3D_CreateContext reads this flag while choosing the instancing path, so a change does not
    // alter a context that is already open.
    g_v3dAllowInstancing = flag;
}
int V3D_GetAllowInstancingHack() {
    return g_v3dAllowInstancing;
}

V3DSWAPCHAIN* V3D_CreateSwapChain(intptr_t window, int width, int height) {
    if (!V3D_HasContext())
        return nullptr;
    // The chain is not recorded in g_v3d, so the caller has to keep the pointer and pass it to
    // V3D_DestroySwapChain.
    auto* chain = static_cast<V3DSWAPCHAIN*>(V3D_Calloc(sizeof(V3DSWAPCHAIN)));
    if (!chain)
        return nullptr;
    PresentParameters& p = chain->params;
    p.backBufferWidth = uint32_t(width);
    p.backBufferHeight = uint32_t(height);
    // In windowed mode an unknown format tells Direct3D to use the current display format.
    // Multisampling and the automatic depth buffer stay off because the block was zeroed.
    p.backBufferFormat = FMT_UNKNOWN;
    p.backBufferCount = 1;
    p.swapEffect = SWAPEFFECT_COPY;
    p.deviceWindow = window;
    p.windowed = 1;
    p.presentationInterval = g_v3dPresentInterval[1];
    if (!(g_v3d.adapter->caps.presentationIntervals & p.presentationInterval))
        p.presentationInterval = PRESENT_INTERVAL_ONE;
    if (Failed(g_v3d.device->CreateAdditionalSwapChain(&p, &chain->chain)) || !chain->chain) {
        V3D_Free(chain);
        return nullptr;
    }
    return chain;
}

void V3D_DestroySwapChain(V3DSWAPCHAIN* chain) {
    if (!chain)
        return;
    if (chain->chain)
        chain->chain->Release();
    V3D_Free(chain);
}

void V3D_PresentSwapChain(V3DSWAPCHAIN* chain) {
    if (!V3D_HasContext() || !chain || !chain->chain)
        return;
    // Only a lost device is recorded, for V3D_IsDeviceLost to report; other results leave the flag
    // as it was.
    if (chain->chain->Present() == kErrDeviceLost)
        g_v3d.deviceLost = 1;
}

void V3D_SetGamma(float gamma) {
    if (!V3D_HasContext())
        return;
    // The ramp is saved on the first change only, so repeated calls still restore the one found at
    // the start and not an earlier setting of this function.
    if (!g_v3d.gammaSaved) {
        g_v3d.device->GetGammaRamp(0, &g_v3d.savedGamma);
        g_v3d.gammaSaved = 1;
    }
    double exponent = gamma > 0 ? 1.0 / gamma : 1.0;
    GammaRamp ramp{};
    for (int i = 0; i < 256; ++i) {
        double v = std::pow(i / 255.0, exponent) * 65535.0 + 0.5;
        // The limit is needed at the top end, where entry 255 works out as 65535.5. With gamma 2,
        // entry 64 becomes sqrt(64 / 255) * 65535 + 0.5, stored as 32832.
        uint32_t value = v >= 65535.0 ? 65535u : uint32_t(v);
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = uint16_t(value);
    }
    g_v3d.device->SetGammaRamp(0, 0, ramp);
    g_v3d.gammaChanged = 1;
}

void V3D_RestoreGamma() {
    if (!V3D_HasContext())
        return;
    if (g_v3d.gammaChanged && g_v3d.gammaSaved)
        g_v3d.device->SetGammaRamp(0, 0, g_v3d.savedGamma);
    // Clearing both flags makes the next V3D_SetGamma save the ramp again.
    g_v3d.gammaSaved = 0;
    g_v3d.gammaChanged = 0;
}

void V3D_DumpState(FILE* file) {
    if (!file || !V3D_HasContext())
        return;
    // The values come from the state tracked in g_v3d and are not read back from the device.
    fprintf(file, "hwTLC: %d\n", g_v3d.hwTnL);
    fprintf(file, "hwShaders: %d\n", g_v3d.hwShaders);
    fprintf(file, "hwInstancing: %d\n", g_v3d.hwInstancing);
    fprintf(file, "AlphaMode: %d\n", g_v3d.blendMode);
    fprintf(file, "Clamping: %d\n", int(g_v3d.addressing));
    fprintf(file, "Cull: %d\n", int(g_v3d.cullMode));
    for (int s = 0; s < 8; ++s)
        fprintf(file, "Texture %d: %p\n", s, static_cast<void*>(g_v3d.bound[s]));
    fprintf(file, "VertexBuffer: %p\n", static_cast<void*>(g_v3d.boundVB));
    fprintf(file, "IndexBuffer: %p\n", static_cast<void*>(g_v3d.boundIB));
    fprintf(file, "BaseVertex: %d\n", g_v3d.baseVertex);
    fprintf(file, "softwareProcess: %d\n", g_v3d.softwareVP);
    for (int s = 0; s < 8; ++s)
        fprintf(file, "Texture Filter %d: %d\n", s, g_v3d.bilinear[s]);
    for (int s = 0; s < 8; ++s)
        fprintf(file, "MipMap %d: %d\n", s, g_v3d.mipFilter[s]);
    for (int s = 0; s < 8; ++s)
        fprintf(file, "Anisotropy %d: %d\n", s, g_v3d.anisotropy[s]);
    for (int s = 0; s < 8; ++s)
        fprintf(file, "Trilinear %d: %d\n", s, g_v3d.trilinear[s]);
    for (int s = 0; s < 8; ++s) {
        for (int i = 0; i < 36; ++i)
            fprintf(file, "TexState %d (%d): %d\n", s, i, int(g_v3d.stage[s][i]));
        for (int i = 0; i < 16; ++i)
            fprintf(file, "SamplerState %d (%d): %d\n", s, i, int(g_v3d.sampler[s][i]));
    }
    for (int i = 0; i < 256; ++i)
        fprintf(file, "RenderState %d: %08X\n", i, g_v3d.rsWanted[i]);
}

Factory* V3D_GetDirect3D() {
    // The pointers returned by this and the next getters are borrowed: no reference is added, so
    // callers must not release them or keep them past V3D_Shutdown or V3D_DestroyContext.
    return g_d3d;
}
Device* V3D_GetDevice() {
    return V3D_HasContext() ? g_v3d.device : nullptr;
}
Surface* V3D_GetBackBufferSurface() {
    return V3D_HasContext() ? g_v3d.backBuffer : nullptr;
}
PresentParameters* V3D_GetPresentParameters() {
    // Points into g_v3d itself, so a write through it changes the stored parameters, and the block
    // is zeroed when the context closes.
    return V3D_HasContext() ? &g_v3d.present : nullptr;
}
uint32_t V3D_GetVertexShaderVersion() {
    // Also 0 with an open context when the adapter has no pixel shaders.
    return V3D_HasContext() ? g_v3d.vsVersion : 0;
}
uint32_t V3D_GetPixelShaderVersion() {
    return V3D_HasContext() ? g_v3d.adapter->caps.pixelShaderVersion : 0;
}
int V3D_IsSoftwareVertexProcessingForced() {
    // No context check is needed, because g_v3d is all zero while no context is open.
    return g_v3d.forcedSoftware;
}
int V3D_HasHardwareInstancing() {
    return V3D_HasContext() ? g_v3d.hwInstancing : 0;
}
int V3D_GetMaxSimultaneousTextures() {
    return V3D_HasContext() ? int(g_v3d.adapter->caps.maxSimultaneousTextures) : 0;
}
int V3D_CanMipFilter() {
    return V3D_HasContext() &&
           (g_v3d.adapter->caps.textureFilterCaps & (FILTERCAPS_MIPFPOINT | FILTERCAPS_MIPFLINEAR)) != 0;
}
int V3D_CanWBuffer() {
    return V3D_HasContext() && (g_v3d.adapter->caps.rasterCaps & RASTERCAPS_WBUFFER) != 0;
}
int V3D_CanTwoSidedStencil() {
    return V3D_HasContext() && (g_v3d.adapter->caps.stencilCaps & STENCILCAPS_TWOSIDED) != 0;
}
int V3D_GetMaxAnisotropy() {
    // Without a context the answer is 1, meaning no anisotropy, and not 0 as in the other limits.
    return V3D_HasContext() ? int(g_v3d.adapter->caps.maxAnisotropy) : 1;
}
int V3D_GetMaxClipPlanes() {
    return V3D_HasContext() ? int(g_v3d.adapter->caps.maxUserClipPlanes) : 0;
}
int V3D_GetStencilBits() {
    return V3D_HasContext() ? g_v3d.stencilBits : 0;
}
int V3D_IsDeviceLost() {
    return g_v3d.deviceLost;
}
