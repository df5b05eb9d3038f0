// Start-up enumeration, context creation codes and flags, present settings, gamma and clean shutdown.
#include <cmath>

#include "render/tests/render_test_support.h"
#include "tools/test_rows.h"

using namespace gfx;
using namespace rtest;

namespace {

// Drives start-up, context creation, present settings, gamma and state dumping against a simulated
// Direct3D machine, then compares return codes, adapter records and the text of the logged device
// calls. A test first edits the machine (adapters, capabilities, calls to refuse), then calls
// V3D_Init, which builds the adapter list from it, and then V3D_CreateContext, which fails without
// that list. The log gathers calls across a whole test, so it is cleared wherever only the later
// ones should count.
class InitTest : public DeviceTest {};

TEST_F(InitTest, ReturnCodes) {
    record::GetMachine().libraryMissing = true;
    EXPECT_EQ(V3D_Init(), V3D_ERR_NO_DIRECT3D);
    record::GetMachine().libraryMissing = false;
    // With both interface versions refused the result is the same code as for a missing library,
    // and no factory pointer is left behind.
    record::GetMachine().refusedSdkVersions = {32, 31};
    EXPECT_EQ(V3D_Init(), V3D_ERR_NO_DIRECT3D);
    EXPECT_EQ(V3D_GetDirect3D(), nullptr);
    // Only 32 is refused now, so start-up must fall back to 31. Clearing the log keeps the two
    // failed attempts above out of the comparison.
    record::GetMachine().refusedSdkVersions = {32};
    record::ClearLog();
    EXPECT_EQ(V3D_Init(), V3D_OK);
    EXPECT_EQ(Log({"CreateFactory"}), (std::vector<std::string>{"CreateFactory 32 refused", "CreateFactory 31"}));
    // Adapters that cannot identify themselves or report no capabilities are left out; none left is code 21.
    record::GetMachine().adapters[0].identifierFails = true;
    // The two adapters fail for different reasons: the first has no identifier, the second
    // identifies itself but its capability query fails. Both checks are therefore needed to reach
    // the empty list.
    record::GetMachine().adapters.push_back(record::MakeAdapter(0x1002, 0x4150, "Radeon", 0, 0));
    record::GetMachine().adapters[1].capsFail = true;
    EXPECT_EQ(V3D_Init(), V3D_ERR_NO_ADAPTER);
    // The list built by the successful V3D_Init above must not survive the failed one.
    EXPECT_EQ(V3D_GetAdapters(), nullptr);
}

TEST_F(InitTest, AdapterRecordFromIdentifierAndTables) {
    auto a = record::MakeAdapter(0x1002, 0x4150, "Radeon 9600", VertexShaderVersion(2, 0), PixelShaderVersion(2, 0));
    // 800x599 sits one line under the smallest size kept here, so height alone is enough to drop a
    // mode. The two 1024x768 entries differ only in rate and must merge into one resolution with
    // rates 60 and 85.
    a.modes = {{640, 480, 60, FMT_R5G6B5},    {1024, 768, 60, FMT_R5G6B5},  {800, 600, 60, FMT_X8R8G8B8},
               {1024, 768, 85, FMT_R5G6B5},   {800, 600, 75, FMT_X8R8G8B8}, {800, 599, 60, FMT_X8R8G8B8},
               {1280, 1024, 60, FMT_A8R8G8B8}};
    a.refusedModeFormats = {FMT_A8R8G8B8};
    // Given here in a different order from the one expected below (32, 24/8, 16), which shows that
    // the listing order does not come from the adapter.
    a.depthFormats = {FMT_D16, FMT_D24S8, FMT_D32};
    record::GetMachine().adapters = {a};
    ASSERT_EQ(V3D_Init(), V3D_OK);
    ASSERT_EQ(V3D_GetAdapters()->count, 1);
    auto* ad = static_cast<V3DADAPTER*>(V3D_GetAdapters()->head->data);
    // Class and display name come from the chip table, which has just a generic name for this
    // chip, while the description is the adapter's own text.
    EXPECT_EQ(ad->vendorClass, 0x300);
    EXPECT_EQ(ad->family, 0);
    EXPECT_STREQ(ad->displayName, "ATI Device");
    EXPECT_STREQ(ad->description, "Radeon 9600");
    EXPECT_EQ(ad->driverProduct, 6);
    EXPECT_EQ(ad->driverVersion, 14);
    EXPECT_EQ(ad->driverSubVersion, 10);
    EXPECT_EQ(ad->driverBuild, 9147);
    EXPECT_EQ(ad->enumerated, 1);
    EXPECT_EQ(ad->deviceType, DEVTYPE_HAL);
    // Resolutions in the order first met (format order X1R5G5B5, A1R5G5B5, R5G6B5, X8R8G8B8, ...), small and refused
    // modes left out.
    std::vector<std::string> seen;
    // Flattens three nested lists, resolution, then format, then refresh rate, into one string per
    // resolution and format, such as "1024x768 RGB 565 60 85". One comparison then checks both
    // grouping and order.
    for (V3DLISTNODE* n = ad->modes->head; n; n = n->next) {
        auto* m = static_cast<V3DMODE*>(n->data);
        for (V3DLISTNODE* f = m->formats->head; f; f = f->next) {
            auto* mf = static_cast<V3DMODEFORMAT*>(f->data);
            std::string rates;
            for (V3DLISTNODE* r = mf->refreshRates->head; r; r = r->next)
                rates += " " + std::to_string(r->value);
            seen.push_back(std::to_string(m->width) + "x" + std::to_string(m->height) + " " + f->name + rates);
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"1024x768 RGB 565 60 85", "800x600 RGB 888 60 75"}));
    auto* mode = static_cast<V3DMODE*>(ad->modes->head->data);
    auto* mf = static_cast<V3DMODEFORMAT*>(mode->formats->head->data);
    std::vector<std::string> depths;
    for (V3DLISTNODE* d = mf->depthFormats->head; d; d = d->next)
        depths.push_back(d->name);
    EXPECT_EQ(depths,
              (std::vector<std::string>{"32 bit Z-Buffer", "24 bit Z-Buffer, 8 bit Stencil", "16 bit Z-Buffer"}));
    // D24S8 is the one depth format of the three that carries stencil bits, and one is enough to
    // set the flag.
    EXPECT_EQ(mf->hasStencil, 1);
    EXPECT_EQ(mf->multiSampleQualities, 4);
    EXPECT_EQ(mf->multiSample->count, 1);
}

TEST_F(InitTest, AdapterWithoutLargeModesIsListedWithoutResolutions) {
    Adapter().modes = {{640, 480, 60, FMT_X8R8G8B8}};
    // Having no usable resolution does not reject the adapter: start-up succeeds and the record
    // holds an empty mode list, not a null one.
    ASSERT_EQ(V3D_Init(), V3D_OK);
    auto* ad = static_cast<V3DADAPTER*>(V3D_GetAdapters()->head->data);
    EXPECT_EQ(ad->modes->count, 0);
}

TEST_F(InitTest, ChipTableLookup) {
    EXPECT_STREQ(V3D_LookupGpu(0x8086, 0x2A42)->name, "Intel Device");
    EXPECT_EQ(V3D_LookupGpu(0x8086, 0x2A42)->family, 0);
    EXPECT_EQ(V3D_LookupGpu(0x12D2, 0x18)->vendorClass, 0x100);
    // An unknown vendor gives null instead of a generic record, so the result must be checked
    // before its fields are read.
    EXPECT_EQ(V3D_LookupGpu(0x1234, 0x1), nullptr);
}

TEST_F(InitTest, CreateContextCodes) {
    // The codes are provoked in the order creation can fail: no start-up, bad adapter index,
    // refused device, refused viewport.
    EXPECT_EQ(V3D_CreateContext(0, 1, 800, 600, FMT_X8R8G8B8, 0, FMT_D24S8, 60, 0), V3D_ERR_NOT_INITIALISED);
    ASSERT_EQ(V3D_Init(), V3D_OK);
    // The machine has one adapter, so index 1 is the first one past the end. The negative index
    // below needs its own lower-bound check.
    EXPECT_EQ(V3D_CreateContext(1, 1, 800, 600, FMT_X8R8G8B8, 0, FMT_D24S8, 60, 0), V3D_ERR_BAD_ADAPTER);
    EXPECT_EQ(V3D_CreateContext(-1, 1, 800, 600, FMT_X8R8G8B8, 0, FMT_D24S8, 60, 0), V3D_ERR_BAD_ADAPTER);
    // The refusal covers one call and is then used up, which is why the next creation gets past
    // CreateDevice and can fail at the viewport instead.
    record::RefuseCalls("CreateDevice", 1);
    EXPECT_EQ(V3D_CreateContext(0, 1, 800, 600, FMT_X8R8G8B8, 0, FMT_D24S8, 60, 0), V3D_ERR_CREATE_DEVICE);
    EXPECT_FALSE(V3D_IsContextOpen());
    record::RefuseCalls("SetViewport", 1);
    EXPECT_EQ(V3D_CreateContext(0, 1, 800, 600, FMT_X8R8G8B8, 0, FMT_D24S8, 60, 0), V3D_ERR_VIEWPORT);
    EXPECT_FALSE(V3D_IsContextOpen());
    EXPECT_EQ(record::LiveObjects(), 1);  // the factory alone: the half-made device was released
    // The same arguments now succeed, so the failed attempts left no state that blocks a new one.
    EXPECT_EQ(V3D_CreateContext(0, 1, 800, 600, FMT_X8R8G8B8, 0, FMT_D24S8, 60, 0), V3D_OK);
    // Without a context every entry point answers 0 or null.
    V3D_DestroyContext();
    EXPECT_EQ(V3D_GetDevice(), nullptr);
    // The neutral answer here is 1, not 0: an anisotropy of 1 means no anisotropic filtering.
    EXPECT_EQ(V3D_GetMaxAnisotropy(), 1);
    EXPECT_EQ(V3D_SetRenderState(RS_ZENABLE, 0), 0u);
    EXPECT_EQ(V3D_CreateVertexBuffer(0, 10, 1, 0, 0), nullptr);
    EXPECT_EQ(V3D_BeginQuery(1), nullptr);
    EXPECT_EQ(V3D_CheckDevice(), 0);
}

// One table row: the adapter's identity goes in, the expected device creation and vertex
// processing switches come out. The version is held as int beside the two flags and cast back to
// uint32_t where it is compared, which restores the same bits.
struct CreationCase {
    const char* name;
    uint32_t vendor;
    const char* description;
    uint32_t vs, ps;
    const char* createDevice;  // expected start of the CreateDevice log line
    int forced, softwareVP, vsVersion;
};

// The log prefix reads adapter, device type, window, flags. In Direct3D 9 flags 0x2 preserves the
// FPU state, 0x10 asks for a pure device, and 0x20, 0x40 and 0x80 choose software, hardware or
// mixed vertex processing; so 0x52 is hardware + pure + FPU. The PerfHud row is picked out by its
// description and gets the reference device type 2 without the pure flag. In the last row a
// missing pixel shader version also brings the reported vertex shader version to 0.
const CreationCase kCreationFlagsCases[] = {
    CreationCase{"Shader3", 0x10DE, "GeForce", VertexShaderVersion(3, 0), PixelShaderVersion(3, 0),
                 "CreateDevice 0 1 5 0x52", 0, 0, int(VertexShaderVersion(3, 0))},
    CreationCase{"Shader11Mixed", 0x1002, "Radeon", VertexShaderVersion(1, 1), PixelShaderVersion(1, 4),
                 "CreateDevice 0 1 5 0x82", 0, 0, int(VertexShaderVersion(1, 1))},
    CreationCase{"IntelForcedSoftware", 0x8086, "Intel GMA", VertexShaderVersion(3, 0), PixelShaderVersion(3, 0),
                 "CreateDevice 0 1 5 0x22", 1, 1, int(VertexShaderVersion(3, 0))},
    CreationCase{"PerfHud", 0x10DE, "NVIDIA NVPerfHUD", VertexShaderVersion(3, 0), PixelShaderVersion(3, 0),
                 "CreateDevice 0 2 5 0x42", 0, 0, int(VertexShaderVersion(3, 0))},
    CreationCase{"NoPixelShaders", 0x10DE, "GeForce2", VertexShaderVersion(1, 1), 0, "CreateDevice 0 1 5 0x82", 0, 0,
                 0}};

// The check is a method of a fixture class so that it can use the fixture's helpers while each row
// still gets its own set-up.
class CreationFlagsRow : public DeviceTest {
public:
    void DeviceTypeBehaviourAndSwitches(const CreationCase& c) {
        record::GetMachine().adapters = {record::MakeAdapter(c.vendor, 0x1234, c.description, c.vs, c.ps)};
        ASSERT_EQ(V3D_Init(), V3D_OK);
        ASSERT_EQ(V3D_CreateContext(0, 5, 800, 600, FMT_X8R8G8B8, 0, FMT_D24S8, 60, 0), V3D_OK);
        // Exactly one attempt: the flags must be right the first time, not reached by retrying.
        ASSERT_EQ(Log({"CreateDevice"}).size(), 1u);
        // Only the prefix is compared, because the line goes on with size, formats and intervals
        // that do not depend on the row.
        EXPECT_EQ(Log({"CreateDevice"})[0].substr(0, strlen(c.createDevice)), c.createDevice);
        EXPECT_EQ(V3D_IsSoftwareVertexProcessingForced(), c.forced);
        // The switch may be sent more than once, so the last value is the one in force.
        EXPECT_EQ(Log({"SetSoftwareVertexProcessing"}).back(),
                  "SetSoftwareVertexProcessing " + std::to_string(c.softwareVP));
        EXPECT_EQ(V3D_GetVertexShaderVersion(), uint32_t(c.vsVersion));
        // Hardware instancing comes with vertex shader 3.0 only (the instancing permission is off).
        EXPECT_EQ(V3D_HasHardwareInstancing(), uint32_t(c.vsVersion) >= VertexShaderVersion(3, 0) ? 1 : 0);
    }
};

// A plain TEST, since the fixture is built anew inside the loop. The trace names the failing row,
// and a failed ASSERT leaves only that row's method.
TEST(CreationFlags, DeviceTypeBehaviourAndSwitches) {
    for (const CreationCase& c : kCreationFlagsCases) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<CreationFlagsRow>(
            [&](CreationFlagsRow& row) { row.DeviceTypeBehaviourAndSwitches(c); });
    }
}

TEST_F(InitTest, WindowedContextUsesDesktopFormatAndIntervalFallback) {
    Adapter().caps.presentationIntervals = PRESENT_INTERVAL_ONE;  // no IMMEDIATE
    ASSERT_EQ(V3D_Init(), V3D_OK);
    ASSERT_EQ(V3D_CreateContext(0, 5, 640, 480, FMT_R5G6B5, 0, FMT_D16, 85, 2), V3D_OK);
    // Desktop X8R8G8B8 becomes an A8R8G8B8 back buffer; no refresh rate in a window; quality = multisample - 1.
    EXPECT_EQ(Log({"CreateDevice"})[0],
              "CreateDevice 0 1 5 0x52 640x480 fmt=21 ms=1/1 swap=1 windowed=1 depth=80 refresh=0 interval=0x1");
    // The flag 1 selects the full-screen settings, which are kept apart from the windowed ones:
    // the windowed interval still reads 0 below.
    V3D_SetPresentInterval(1, 3);
    V3D_SetSwapEffect(2, 1);
    // 7 is not a known swap effect, so the 2 set just before must remain.
    V3D_SetSwapEffect(7, 1);  // ignored
    EXPECT_EQ(V3D_GetPresentInterval(1), 3);
    EXPECT_EQ(V3D_GetSwapEffect(1), 2);
    EXPECT_EQ(V3D_GetPresentInterval(0), 0);
    record::ClearLog();
    // Opens full screen over the windowed context without destroying it first. The requested
    // format and refresh rate are now honoured, but interval 3 falls back to 0x1, the one interval
    // the adapter supports.
    ASSERT_EQ(V3D_CreateContext(0, 5, 800, 600, FMT_R5G6B5, 1, FMT_D16, 85, 0), V3D_OK);
    EXPECT_EQ(Log({"CreateDevice"})[0],
              "CreateDevice 0 1 5 0x52 800x600 fmt=23 ms=0/0 swap=3 windowed=0 depth=80 refresh=85 interval=0x1");
    // These settings outlive a context, as the creation above shows, so they are set back for
    // tests that run later in the same process.
    V3D_SetPresentInterval(1, 1);
    V3D_SetSwapEffect(0, 1);
}

TEST_F(DeviceTest, StartupStateReachesTheDevice) {
    ASSERT_EQ(V3D_Init(), V3D_OK);
    ASSERT_EQ(V3D_CreateContext(0, 5, 800, 600, FMT_X8R8G8B8, 0, FMT_D24S8, 60, 0), V3D_OK);
    // 100 render states of the default table go out first, then stage and sampler states.
    auto rs = Log({"SetRenderState"});
    // Fatal on failure, because the lines below index up to entry 99.
    ASSERT_GE(rs.size(), 100u);
    EXPECT_EQ(rs[0], "SetRenderState 7 1");
    EXPECT_EQ(rs[8], "SetRenderState 22 1");                                       // CULLMODE NONE
    EXPECT_EQ(rs[10], "SetRenderState 24 32896");                                  // ALPHAREF 0x8080
    EXPECT_EQ(rs[99], "SetRenderState 209 1");                                     // BLENDOPALPHA ADD
    EXPECT_EQ(Log({"SetTextureStageState 1 "})[0], "SetTextureStageState 1 1 1");  // stage 1: COLOROP DISABLE first
    EXPECT_GE(Find("SetSamplerState 7 13 256"), 0);                                // DMAPOFFSET
    EXPECT_EQ(V3D_GetStencilBits(), 8);
    // The rectangle comes back as left, right, top, bottom, not in the usual left, top, right,
    // bottom order.
    int left, right, top, bottom;
    V3D_GetScreenRect(&left, &right, &top, &bottom);
    EXPECT_EQ((std::vector<int>{left, right, top, bottom}), (std::vector<int>{0, 800, 0, 600}));
    // The adapter filters mip levels linearly, so every stage samples trilinear.
    EXPECT_EQ(V3D_GetSamplerState(3, SAMP_MIPFILTER), TEXF_LINEAR);
    EXPECT_EQ(V3D_GetTrilinear(7), 1);
    // DITHERENABLE is wanted but deferred.
    EXPECT_EQ(V3D_GetRenderState(RS_DITHERENABLE), 1u);
    // The getter reports the wanted value, so only the log can show that the device has not been
    // told yet.
    EXPECT_EQ(Find("SetRenderState 26 1"), -1);
}

TEST_F(DeviceTest, GammaSavedOnceAndRestored) {
    Open();
    // Taken before any change, to compare with the ramp put back later.
    GammaRamp original = record::CurrentGamma();
    V3D_SetGamma(2.0f);
    V3D_SetGamma(1.5f);
    GammaRamp set = record::CurrentGamma();
    // Entry i is (i / 255) ^ (1 / 1.5) * 65535 + 0.5, truncated.
    for (int i : {0, 1, 64, 128, 255})
        EXPECT_EQ(set.red[i], uint16_t(std::pow(i / 255.0, 1 / 1.5) * 65535.0 + 0.5)) << i;
    // All channels follow one curve. Entry 128, for example, is 0.502 ^ 0.667, about 0.632, or
    // roughly 41390 of 65535.
    EXPECT_EQ(set.green[64], set.red[64]);
    // Two sets but one read: reading again at the second set would save the gamma 2.0 curve as if
    // it were the original.
    EXPECT_EQ(Count("GetGammaRamp"), 1);
    V3D_RestoreGamma();
    GammaRamp restored = record::CurrentGamma();
    EXPECT_EQ(memcmp(&original, &restored, sizeof original), 0);
    // Context destruction puts the saved ramp back too.
    V3D_SetGamma(0.0f);  // gamma 0 uses exponent 1: the identity ramp
    EXPECT_EQ(record::CurrentGamma().blue[255], 65535);
    // Leaves the ramp written by the context's destruction as the only one to count.
    record::ClearLog();
    V3D_DestroyContext();
    EXPECT_EQ(Count("SetGammaRamp"), 1);
}

TEST_F(DeviceTest, SwapChainPresentsAndNoticesLoss) {
    Open();
    V3DSWAPCHAIN* chain = V3D_CreateSwapChain(9, 320, 200);
    ASSERT_NE(chain, nullptr);
    // 55 characters end right after the word "interval", so its value is left open. Format 0 is
    // Direct3D's unknown format, which takes the display's own.
    EXPECT_EQ(Log({"CreateAdditionalSwapChain"})[0].substr(0, 55),
              "CreateAdditionalSwapChain 320x200 fmt=0 swap=3 interval");
    V3D_PresentSwapChain(chain);
    EXPECT_EQ(V3D_IsDeviceLost(), 0);
    // Nothing tells the renderer about the loss at this point; it learns of it from the result of
    // the next present.
    record::LoseDevice(false);
    V3D_PresentSwapChain(chain);
    EXPECT_EQ(V3D_IsDeviceLost(), 1);
    V3D_DestroySwapChain(chain);
}

TEST_F(DeviceTest, DumpStateWritesEveryLine) {
    Open();
    char* text = nullptr;
    size_t size = 0;
    // The stream allocates the buffer itself. Pointer and size are valid only once the stream is
    // flushed or closed, so fclose must come before the string is built, and the buffer must then
    // be freed here.
    FILE* f = open_memstream(&text, &size);
    V3D_DumpState(f);
    fclose(f);
    std::string dump(text, size);
    free(text);
    int lines = 0;
    for (char c : dump)
        lines += c == '\n';
    // 6 + 8 + 4 + 32 + 8 * (36 + 16) + 256 lines.
    EXPECT_EQ(lines, 6 + 8 + 4 + 32 + 8 * 52 + 256);
    // Samples of three line styles: a cached value by name, render states as eight hex digits
    // (0x8080 is the 32896 sent at start-up), sampler states in decimal.
    EXPECT_NE(dump.find("Cull: 1\n"), std::string::npos);
    EXPECT_NE(dump.find("RenderState 24: 00008080\n"), std::string::npos);
    EXPECT_NE(dump.find("SamplerState 0 (13): 256\n"), std::string::npos);
}

}  // namespace
