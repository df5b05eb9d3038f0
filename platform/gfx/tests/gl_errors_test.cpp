// What the GL driver says reaches the right ears: an error is named with the device call and program that caused
// it (as it happens with debug output, at the end of the frame's draws without), the log holds each kind once,
// warnings are counted, and a render target GL cannot draw into is refused.
#include <SDL2/SDL.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <string>
#include <vector>

#include "platform/gfx/tests/gl_test_util.h"
#include "platform/os/debug_output.h"
#include "tools/test_rows.h"

namespace gltest {
namespace {

struct Reported {
    std::string call, objects, text;
};
std::vector<Reported> g_reported;
std::vector<std::string> g_logged;

void Capture(const gl::GLError& e) {
    g_reported.push_back({e.call, e.objects, e.text});
}
void CaptureLog(const char* text, void*) {
    g_logged.push_back(text);
}
int LinesWith(const std::string& a, const std::string& b) {
    int n = 0;
    for (const std::string& line : g_logged)
        n += line.find(a) != std::string::npos && line.find(b) != std::string::npos;
    return n;
}

// A pixel program that declares one of the device's own uniforms with the wrong type: it compiles and links, and
// GL refuses the device's vec4 upload into it on every draw.
const char* kWrongUniform = "uniform ivec4 zx_tfactor;\nvec4 ps_main() { return vec4(zx_tfactor) / 255.0; }\n";

// How the device hears the driver, and the device call it names for a fault made during a draw.
struct Hearing {
    const char* name;
    const char* debug;  // ZX_GL_DEBUG while the device is made
    const char* call;
};

class GLErrorHearingTest : public ::testing::TestWithParam<Hearing> {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("ZX_GL_DEBUG", GetParam().debug, 1);
        gl::SetErrorReport(Capture);
        os::SetDebugSink(CaptureLog, nullptr);
        g_reported.clear();
        g_logged.clear();
        factory_ = gl::CreateFactory(32);
        ASSERT_NE(factory_, nullptr);
        PresentParameters p{};
        p.backBufferWidth = p.backBufferHeight = kSize;
        p.backBufferFormat = FMT_X8R8G8B8;
        p.windowed = 1;
        ASSERT_EQ(factory_->CreateDevice(0, DEVTYPE_HAL, 0, CREATE_HARDWARE_VERTEXPROCESSING, &p, &device_), kOk);
        const VertexElement elements[] = {{0, 0, DECLTYPE_FLOAT4, 0, DECLUSAGE_POSITIONT, 0}, kDeclEnd};
        ASSERT_EQ(device_->CreateVertexDeclaration(elements, &decl_), kOk);
        ASSERT_EQ(device_->CreateVertexBuffer(48, 0, POOL_MANAGED, &vb_), kOk);
        void* data = nullptr;
        ASSERT_EQ(vb_->Lock(0, 0, &data, 0), kOk);
        const float triangle[12] = {0, 0, 0.5f, 1, 16, 0, 0.5f, 1, 0, 16, 0.5f, 1};
        memcpy(data, triangle, sizeof triangle);
        vb_->Unlock();
        gl::RegisterProgram("ps_wrong_uniform_type", true, kWrongUniform);
        ASSERT_EQ(device_->CreatePixelShader("ps_wrong_uniform_type", PixelShaderVersion(2, 0), &ps_), kOk);
        // Making the device and its resources is clean.
        EXPECT_TRUE(g_reported.empty()) << g_reported[0].call << ": " << g_reported[0].text;
    }
    void TearDown() override {
        for (Object* o : std::initializer_list<Object*>{ps_, vb_, decl_, device_, factory_})
            if (o)
                o->Release();
        WatchGLErrors();
        os::SetDebugSink(nullptr, nullptr);
    }
    // One frame drawing a triangle with the faulty program.
    void Frame() {
        device_->BeginScene();
        device_->SetVertexDeclaration(decl_);
        device_->SetStreamSource(0, vb_, 0, 16);
        device_->SetPixelShader(ps_);
        EXPECT_EQ(device_->DrawPrimitive(PT_TRIANGLELIST, 0, 1), kOk);
        device_->SetPixelShader(nullptr);
        device_->EndScene();
    }

    Factory* factory_ = nullptr;
    Device* device_ = nullptr;
    VertexDeclaration* decl_ = nullptr;
    VertexBuffer* vb_ = nullptr;
    PixelShader* ps_ = nullptr;
};

TEST_P(GLErrorHearingTest, AFaultIsNamedWithItsCallAndProgramAndLoggedOncePerKind) {
    const Hearing& h = GetParam();
    Frame();
    ASSERT_EQ(g_reported.size(), 1u);
    EXPECT_EQ(g_reported[0].call, h.call);
    EXPECT_NE(g_reported[0].objects.find("ps_wrong_uniform_type"), std::string::npos) << g_reported[0].objects;
    EXPECT_FALSE(g_reported[0].text.empty());

    // Without a report, as in the program: the first of a kind is logged with its call, the rest are not.
    gl::SetErrorReport(nullptr);
    uint32_t errors = gl::GetMessageCounts().errors;
    Frame();
    Frame();
    EXPECT_EQ(gl::GetMessageCounts().errors, errors + 2);
    EXPECT_EQ(LinesWith("GL: error", std::string(" in ") + h.call + " ["), 1);
    EXPECT_EQ(LinesWith("GL: error", "ps_wrong_uniform_type"), 1);
}

const Hearing kHearings[] = {
    {"DebugOutput", "1", "DrawPrimitive"},
    {"Polled", "0", "EndScene"},
};
INSTANTIATE_TEST_SUITE_P(Ways, GLErrorHearingTest, ::testing::ValuesIn(kHearings),
                         [](const ::testing::TestParamInfo<Hearing>& info) { return info.param.name; });

// The shared device of the GL tests, with debug output and each error failing the test.
class GLWarningsAndTargetsTest : public GLDeviceTest {};

TEST_F(GLWarningsAndTargetsTest, PerformanceAndPortabilityMessagesAreCountedNotFailed) {
    auto insert = reinterpret_cast<PFNGLDEBUGMESSAGEINSERTPROC>(SDL_GL_GetProcAddress("glDebugMessageInsert"));
    ASSERT_NE(insert, nullptr);
    const gl::MessageCounts before = gl::GetMessageCounts();
    insert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_PERFORMANCE, 1, GL_DEBUG_SEVERITY_MEDIUM, -1, "slow path");
    insert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_PORTABILITY, 2, GL_DEBUG_SEVERITY_LOW, -1, "vendor only");
    insert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, 3, GL_DEBUG_SEVERITY_NOTIFICATION, -1, "fyi");
    const gl::MessageCounts after = gl::GetMessageCounts();
    EXPECT_EQ(after.performance, before.performance + 1);
    EXPECT_EQ(after.portability, before.portability + 1);
    EXPECT_EQ(after.errors, before.errors);
}

TEST_F(GLWarningsAndTargetsTest, ATargetGLCannotDrawIntoIsRefusedAndLoggedOnce) {
    g_logged.clear();
    os::SetDebugSink(CaptureLog, nullptr);
    // Block-compressed texels cannot be drawn into: every call that would make them a framebuffer is refused.
    Texture* blocks = nullptr;
    ASSERT_EQ(device_->CreateTexture(kSize, kSize, 1, 0, FMT_DXT1, POOL_MANAGED, &blocks), kOk);
    Surface* level = nullptr;
    ASSERT_EQ(blocks->GetSurfaceLevel(0, &level), kOk);
    Surface* back = nullptr;
    ASSERT_EQ(device_->GetBackBuffer(0, 0, &back), kOk);
    EXPECT_EQ(device_->SetRenderTarget(0, level), kErrInvalidCall);
    EXPECT_EQ(device_->SetRenderTarget(0, level), kErrInvalidCall);
    EXPECT_EQ(device_->ColorFill(level, nullptr, 0xFFFF0000u), kErrInvalidCall);
    EXPECT_EQ(device_->StretchRect(back, nullptr, level, nullptr, TEXF_POINT), kErrInvalidCall);
    EXPECT_EQ(device_->GetRenderTargetData(level, readBack_), kErrInvalidCall);
    os::SetDebugSink(nullptr, nullptr);
    EXPECT_EQ(LinesWith("SetRenderTarget refused", "incomplete attachment"), 1);
    EXPECT_EQ(LinesWith("ColorFill refused", "texture"), 1);

    // The device still draws into the back buffer it had.
    Surface* target = nullptr;
    ASSERT_EQ(device_->GetRenderTarget(0, &target), kOk);
    EXPECT_EQ(target, back);
    EXPECT_EQ(Quad(0, 0, kSize, kSize, 0xFF00FF00u), kOk);
    EXPECT_TRUE(NearColor(Pixel(3, 3), 0xFF00FF00u));
    for (Object* o : std::initializer_list<Object*>{target, back, level, blocks})
        o->Release();
}

// Every format the factory offers as a render target is one GL draws into: made, set, filled and read back
// without a refusal or a GL error.

const uint32_t kGLTargetFormatTestCases[] = {
    FMT_A8R8G8B8, FMT_X8R8G8B8,     FMT_R5G6B5, FMT_X1R5G5B5, FMT_A1R5G5B5,      FMT_A2R10G10B10, FMT_A2B10G10R10,
    FMT_G16R16,   FMT_A16B16G16R16, FMT_R16F,   FMT_G16R16F,  FMT_A16B16G16R16F, FMT_R32F};

class GLTargetFormatTestRow : public GLDeviceTest {
public:
    void OfferedTargetFormatIsDrawnInto(const uint32_t& param) {
        const uint32_t format = param;
        ASSERT_EQ(factory_->CheckDeviceFormat(0, DEVTYPE_HAL, FMT_X8R8G8B8, USAGE_RENDERTARGET, RTYPE_TEXTURE, format),
                  kOk);
        Texture* texture = nullptr;
        ASSERT_EQ(device_->CreateTexture(kSize, kSize, 1, USAGE_RENDERTARGET, format, POOL_DEFAULT, &texture), kOk);
        Surface* level = nullptr;
        ASSERT_EQ(texture->GetSurfaceLevel(0, &level), kOk);
        EXPECT_EQ(device_->ColorFill(level, nullptr, 0xFFFFFFFFu), kOk);
        EXPECT_EQ(device_->SetRenderTarget(0, level), kOk);
        EXPECT_EQ(device_->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0), kOk);
        EXPECT_EQ(Quad(0, 0, kSize, kSize, 0xFF808080u), kOk);
        Surface* back = nullptr;
        ASSERT_EQ(device_->GetBackBuffer(0, 0, &back), kOk);
        EXPECT_EQ(device_->StretchRect(level, nullptr, back, nullptr, TEXF_POINT), kOk);
        EXPECT_EQ(device_->SetRenderTarget(0, back), kOk);
        device_->EndScene();
        for (Object* o : std::initializer_list<Object*>{back, level, texture})
            o->Release();
    }
};

TEST(GLTargetFormatTest, OfferedTargetFormatIsDrawnInto) {
    const testrows::SuiteScope<GLTargetFormatTestRow> context;
    for (const uint32_t& param : kGLTargetFormatTestCases) {
        SCOPED_TRACE("format " + std::to_string(param));
        testrows::OnFreshFixture<GLTargetFormatTestRow>(
            [&](GLTargetFormatTestRow& row) { row.OfferedTargetFormatIsDrawnInto(param); });
    }
}

}  // namespace
}  // namespace gltest
