// Draw-call submission cost: one frame of 10,000 small textured quads with a state change before every draw
// (texture, blend switch, constant colour), issued through the graphics-device stand-in's OpenGL device, against the
// same draws issued directly to OpenGL with a hand-written program. Both run headless on the offscreen video driver,
// each in its own context, and each frame ends with glFinish so the driver's queued work is inside the timing.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "bench/rate_reporter.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/gl/gl_backend.h"

namespace {

// With 4-pixel quads a 256-pixel target holds 64 x 64 = 4,096 cells, so 10,000 draws wrap round
// and cover every cell two or three times.
constexpr int kDraws = 10000;
constexpr int kTarget = 256;
constexpr int kQuadSide = 4;  // pixels

// A pre-transformed vertex of the device's layout: screen position, reciprocal w, colour, one coordinate set.
struct TVertex {
    // The layout is 28 bytes: position at 0, colour at 16, coordinates at 20. The vertex
    // declaration in StandIn::Open repeats these offsets as literals, so a changed field must be
    // changed there too.
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};

// kDraws quads of four strip vertices each, scattered over the target.
std::vector<TVertex> Quads() {
    std::vector<TVertex> v;
    v.reserve(size_t(kDraws) * 4);
    const int perRow = kTarget / kQuadSide;
    for (int i = 0; i < kDraws; ++i) {
        // Column and row both wrap at perRow, which keeps every quad on the target. Quad 100 has
        // column 36 and row 1, so it starts at (144, 4); quad 4,096 lands on (0, 0) again.
        float x = float((i % perRow) * kQuadSide), y = float((i / perRow % perRow) * kQuadSide);
        float s = float(kQuadSide);
        // The unsigned factor makes the product wrap instead of overflowing a signed int. The top
        // byte stays 0x80, about half opacity, so blended draws really mix with what lies below;
        // quad 1 gets 0x809E3779.
        uint32_t color = 0x80000000u | uint32_t(i * 2654435761u >> 8 & 0xFFFFFF);
        v.push_back({x, y, 0.5f, 1, color, 0, 0});
        v.push_back({x + s, y, 0.5f, 1, color, 1, 0});
        v.push_back({x, y + s, 0.5f, 1, color, 0, 1});
        v.push_back({x + s, y + s, 0.5f, 1, color, 1, 1});
    }
    return v;
}

// The per-draw state: which of two textures, whether blending is on, the constant colour.
struct DrawState {
    int texture;
    bool blend;
    uint32_t factor;
};
// A pure function of the draw index, so both paths go through the same sequence of states. The
// texture alternates on every draw, blending flips on every second one, and the factor differs
// between neighbours: draw 3 gives texture 1, blending on, 0xFF01DAA5.
DrawState StateOf(int i) {
    return {i & 1, (i & 2) != 0, 0xFF000000u | uint32_t(i * 40503u & 0xFFFFFF)};
}

// A one-texel checkerboard: texels with an odd x + y are white, the others take the colour of the
// chosen texture. Both paths fill their 8 x 8 textures from here, so they sample equal images.
uint32_t Texel(int which, int x, int y) {
    return ((x ^ y) & 1) ? 0xFFFFFFFFu : (which ? 0xFF3060C0u : 0xFFC06030u);
}

// ---- Through the stand-in --------------------------------------------------------------------------------------

struct StandIn {
    gfx::Factory* factory = nullptr;
    gfx::Device* device = nullptr;
    gfx::VertexDeclaration* decl = nullptr;
    gfx::VertexBuffer* vb = nullptr;
    gfx::Texture* textures[2] = {};

    // Returns false at the first failed step and leaves what was already created in the members;
    // Close releases such a partial set.
    bool Open() {
        factory = gfx::gl::CreateFactory(32);
        if (!factory)
            return false;
        gfx::PresentParameters p{};
        p.backBufferWidth = kTarget;
        p.backBufferHeight = kTarget;
        p.backBufferFormat = gfx::FMT_X8R8G8B8;
        p.windowed = 1;
        p.enableAutoDepthStencil = 1;
        p.autoDepthStencilFormat = gfx::FMT_D24S8;
        if (factory->CreateDevice(0, gfx::DEVTYPE_HAL, 0, gfx::CREATE_HARDWARE_VERTEXPROCESSING, &p, &device) !=
            gfx::kOk)
            return false;
        const gfx::VertexElement elements[] = {{0, 0, gfx::DECLTYPE_FLOAT4, 0, gfx::DECLUSAGE_POSITIONT, 0},
                                               {0, 16, gfx::DECLTYPE_D3DCOLOR, 0, gfx::DECLUSAGE_COLOR, 0},
                                               {0, 20, gfx::DECLTYPE_FLOAT2, 0, gfx::DECLUSAGE_TEXCOORD, 0},
                                               gfx::kDeclEnd};
        std::vector<TVertex> quads = Quads();
        uint32_t bytes = uint32_t(quads.size() * sizeof(TVertex));
        void* data = nullptr;
        // The chain stops at the first failure, so Lock is reached only once the vertex buffer
        // exists.
        if (device->CreateVertexDeclaration(elements, &decl) != gfx::kOk ||
            device->CreateVertexBuffer(bytes, gfx::USAGE_WRITEONLY, gfx::POOL_MANAGED, &vb) != gfx::kOk ||
            vb->Lock(0, 0, &data, 0) != gfx::kOk)
            return false;
        memcpy(data, quads.data(), bytes);
        vb->Unlock();
        for (int t = 0; t < 2; ++t) {
            gfx::LockedRect r{};
            if (device->CreateTexture(8, 8, 1, 0, gfx::FMT_A8R8G8B8, gfx::POOL_MANAGED, &textures[t]) != gfx::kOk ||
                textures[t]->LockRect(0, 0, &r, 0) != gfx::kOk)
                return false;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    uint32_t texel = Texel(t, x, y);
                    // Rows are placed by the pitch the lock returned, not by 8 * 4 bytes, because
                    // a locked row may be longer than its texels.
                    memcpy(static_cast<uint8_t*>(r.bits) + y * r.pitch + x * 4, &texel, 4);
                }
            textures[t]->UnlockRect(0, 0);
        }
        // Everything from here to the end of Open is set once and holds for all frames; Frame
        // changes only the texture, the blend switch and the constant colour.
        device->SetRenderState(gfx::RS_LIGHTING, 0);
        device->SetRenderState(gfx::RS_CULLMODE, gfx::CULL_NONE);
        device->SetRenderState(gfx::RS_ZENABLE, gfx::ZB_FALSE);
        device->SetRenderState(gfx::RS_SRCBLEND, gfx::BLEND_SRCALPHA);
        device->SetRenderState(gfx::RS_DESTBLEND, gfx::BLEND_INVSRCALPHA);
        // Texture times vertex colour times the constant colour, as the direct program computes.
        device->SetTextureStageState(0, gfx::TSS_COLOROP, gfx::TOP_MODULATE);
        device->SetTextureStageState(0, gfx::TSS_COLORARG1, gfx::TA_TEXTURE);
        device->SetTextureStageState(0, gfx::TSS_COLORARG2, gfx::TA_DIFFUSE);
        device->SetTextureStageState(1, gfx::TSS_COLOROP, gfx::TOP_MODULATE);
        device->SetTextureStageState(1, gfx::TSS_COLORARG1, gfx::TA_CURRENT);
        device->SetTextureStageState(1, gfx::TSS_COLORARG2, gfx::TA_TFACTOR);
        // Disabling stage 2 ends the chain, so the result of stage 1 is the final colour.
        device->SetTextureStageState(2, gfx::TSS_COLOROP, gfx::TOP_DISABLE);
        device->SetSamplerState(0, gfx::SAMP_MINFILTER, gfx::TEXF_POINT);
        device->SetSamplerState(0, gfx::SAMP_MAGFILTER, gfx::TEXF_POINT);
        device->SetVertexDeclaration(decl);
        device->SetStreamSource(0, vb, 0, sizeof(TVertex));
        return true;
    }
    // Releases the resources before the device and the device before the factory. Null members are
    // skipped and all are reset afterwards, so it also works after a failed or skipped Open and
    // can be called twice.
    void Close() {
        for (gfx::Object* o : std::initializer_list<gfx::Object*>{textures[0], textures[1], vb, decl, device, factory})
            if (o)
                o->Release();
        *this = StandIn{};
    }
    void Frame() {
        device->Clear(gfx::CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        device->BeginScene();
        for (int i = 0; i < kDraws; ++i) {
            DrawState s = StateOf(i);
            device->SetTexture(0, textures[s.texture]);
            device->SetRenderState(gfx::RS_ALPHABLENDENABLE, s.blend);
            device->SetRenderState(gfx::RS_TEXTUREFACTOR, s.factor);
            // The start is counted in vertices, four per quad, and the count in triangles: a strip
            // of four vertices makes two.
            device->DrawPrimitive(gfx::PT_TRIANGLESTRIP, uint32_t(i * 4), 2);
        }
        device->EndScene();
        glFinish();  // the device's context is current after its calls
    }
};

// ---- Directly to OpenGL ----------------------------------------------------------------------------------------

const char* kVertexSource =
    "#version 330 core\n"
    "layout(location = 0) in vec4 a_position;\n"
    "layout(location = 1) in vec4 a_color;\n"
    "layout(location = 2) in vec2 a_uv;\n"
    "uniform vec2 u_size;\n"
    "out vec4 v_color;\nout vec2 v_uv;\n"
    "void main() {\n"
    "    gl_Position = vec4(a_position.x / u_size.x * 2.0 - 1.0, 1.0 - a_position.y / u_size.y * 2.0,\n"
    "                       a_position.z * 2.0 - 1.0, 1.0);\n"
    "    v_color = a_color;\n    v_uv = a_uv;\n"
    "}\n";
// Texel and factor alpha are both 1 here, so the output alpha is that of the vertex colour, 128 /
// 255.
const char* kFragmentSource =
    "#version 330 core\n"
    "uniform sampler2D u_texture;\nuniform vec4 u_factor;\n"
    "in vec4 v_color;\nin vec2 v_uv;\nout vec4 o_color;\n"
    "void main() { o_color = texture(u_texture, v_uv) * v_color * u_factor; }\n";

struct Direct {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    GLuint program = 0, vao = 0, vbo = 0, textures[2] = {};
    GLint factorLocation = -1;

    // Returns 0 when compilation fails. OpenGL never gives that name to a shader, so Open can test
    // for it.
    static GLuint Compile(GLenum kind, const char* source) {
        GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        return ok ? shader : 0;
    }
    bool Open() {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        // SDL reads these attributes when it creates the window and context, so they must be set
        // before both.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        window = SDL_CreateWindow("gfx bench", 0, 0, kTarget, kTarget, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window || !(context = SDL_GL_CreateContext(window)))
            return false;
        SDL_GL_MakeCurrent(window, context);
        GLuint vs = Compile(GL_VERTEX_SHADER, kVertexSource), fs = Compile(GL_FRAGMENT_SHADER, kFragmentSource);
        if (!vs || !fs)
            return false;
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        // A shader attached to a program is only marked for deletion here and goes away with the
        // program.
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked)
            return false;
        // glUniform calls write to the program in use, so this comes before them. The program then
        // stays in use in this context, and Frame doesn't select it again.
        glUseProgram(program);
        // The vertex shader divides by this size to turn pixels into clip coordinates with y
        // flipped: pixel (0, 0) becomes (-1, 1) and (256, 256) becomes (1, -1).
        glUniform2f(glGetUniformLocation(program, "u_size"), float(kTarget), float(kTarget));
        glUniform1i(glGetUniformLocation(program, "u_texture"), 0);
        // Looked up once, so the timed loop has no lookup by name.
        factorLocation = glGetUniformLocation(program, "u_factor");

        std::vector<TVertex> quads = Quads();
        glGenVertexArrays(1, &vao);
        // A core profile needs a bound vertex array to draw. It records the attribute pointers
        // below together with the buffer bound at each call, so the buffer must be bound first;
        // Frame relies on it staying bound.
        glBindVertexArray(vao);
        glGenBuffers(1, &vbo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(quads.size() * sizeof(TVertex)), quads.data(), GL_STATIC_DRAW);
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(TVertex), nullptr);
        // The packed colour's bytes in memory are B, G, R, A.
        glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(TVertex),
                              reinterpret_cast<const void*>(offsetof(TVertex, color)));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(TVertex),
                              reinterpret_cast<const void*>(offsetof(TVertex, u)));
        for (GLuint a = 0; a < 3; ++a)
            glEnableVertexAttribArray(a);

        glGenTextures(2, textures);
        for (int t = 0; t < 2; ++t) {
            uint32_t texels[64];
            for (int i = 0; i < 64; ++i)
                texels[i] = Texel(t, i % 8, i / 8);
            glBindTexture(GL_TEXTURE_2D, textures[t]);
            // The default minifying filter needs mipmaps. These textures have only level 0 and
            // would be incomplete with it.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels);
        }
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glViewport(0, 0, kTarget, kTarget);
        // OpenGL keeps an error until it is asked for, so this one check covers the setup calls
        // above.
        return glGetError() == GL_NO_ERROR;
    }
    void Close() {
        if (context) {
            SDL_GL_MakeCurrent(window, context);
            glDeleteTextures(2, textures);
            glDeleteBuffers(1, &vbo);
            glDeleteVertexArrays(1, &vao);
            glDeleteProgram(program);
            SDL_GL_DeleteContext(context);
        }
        if (window)
            SDL_DestroyWindow(window);
        if (window || context)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        *this = Direct{};
    }
    void Frame() {
        // The stand-in's device makes its own context current on its calls; this path makes its own current here.
        SDL_GL_MakeCurrent(window, context);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        for (int i = 0; i < kDraws; ++i) {
            DrawState s = StateOf(i);
            glBindTexture(GL_TEXTURE_2D, textures[s.texture]);
            s.blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
            // Unpacks alpha, red, green, blue from the top byte down into the shader's order. Draw
            // 3's 0xFF01DAA5 becomes (1, 218, 165, 255) / 255.
            glUniform4f(factorLocation, float(s.factor >> 16 & 0xFF) / 255.0f, float(s.factor >> 8 & 0xFF) / 255.0f,
                        float(s.factor & 0xFF) / 255.0f, float(s.factor >> 24) / 255.0f);
            glDrawArrays(GL_TRIANGLE_STRIP, i * 4, 4);
        }
        glFinish();
    }
};

// Global because a benchmark function receives only its State. main opens both before the run and
// closes them after it.
StandIn g_standIn;
Direct g_direct;

void BM_StandInGlDevice(benchmark::State& state) {
    for (auto _ : state)
        g_standIn.Frame();
    // Counting draws as items makes the reported rate draws per second, not frames per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}
// Wall-clock time also includes work the driver does on other threads, which the calling thread's
// processor time would miss. It also appends "/real_time" to the benchmark's name, and main looks
// the result up by that full name.
BENCHMARK(BM_StandInGlDevice)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DirectOpenGL(benchmark::State& state) {
    for (auto _ : state)
        g_direct.Frame();
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}
BENCHMARK(BM_DirectOpenGL)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Headless on Mesa's software rasteriser, as the tests draw.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    benchmark::Initialize(&argc, argv);
    if (!g_direct.Open() || !g_standIn.Open()) {
        fprintf(stderr, "gfx_bench: no OpenGL 3.3 core context offscreen\n");
        g_standIn.Close();
        g_direct.Close();
        return 1;
    }
    // The reporter must outlive the run, because the ratio below is taken from the times it
    // collected.
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratio is only printed: no limit is given, and the exit code is 0 whatever its value.
    RatioTable()
        .Add("10,000 draws through the device stand-in / direct OpenGL (time)",
             Ratio(reporter.Time("BM_StandInGlDevice/real_time"), reporter.Time("BM_DirectOpenGL/real_time")))
        .Print();
    benchmark::Shutdown();
    g_standIn.Close();
    g_direct.Close();
    return 0;
}
