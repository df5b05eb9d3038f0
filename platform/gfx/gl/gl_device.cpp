// The OpenGL backend's device: context and back buffer, state translation, draws, targets, copies and present.
#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>

#include "platform/gfx/gl/gl_backend.h"
#include "platform/gfx/gl/gl_debug.h"
#include "platform/gfx/gl/gl_device.h"
#include "platform/gfx/gl/gl_resources.h"

namespace gfx::gl {
namespace {

// One vertex element type: components, GL type, normalised, bytes.
struct ElementType {
    // Component count as glVertexAttribPointer takes it. GL_BGRA is a GL constant and not a count,
    // so BindVertices turns it into 4 where it needs the number of components.
    GLint size;
    GLenum type;
    // GL_TRUE scales integers to the unit range on reading, so a byte of 255 reaches the shader as
    // 1.0; with GL_FALSE it arrives as 255.0.
    GLboolean normalized;
    // The element's size in the buffer. BindVertices adds it to the offset of the last vertex read
    // to check that the draw stays inside the stream.
    uint32_t bytes;
};
// Indexed by DECLTYPE_*. Colours are four bytes B, G, R, A, which GL reads with the BGRA size.
const ElementType kElementTypes[] = {
    {1, GL_FLOAT, GL_FALSE, 4},
    {2, GL_FLOAT, GL_FALSE, 8},
    {3, GL_FLOAT, GL_FALSE, 12},
    {4, GL_FLOAT, GL_FALSE, 16},
    {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4},
    {4, GL_UNSIGNED_BYTE, GL_FALSE, 4},
    {2, GL_SHORT, GL_FALSE, 4},
    {4, GL_SHORT, GL_FALSE, 8},
    {4, GL_UNSIGNED_BYTE, GL_TRUE, 4},
    {2, GL_SHORT, GL_TRUE, 4},
    {4, GL_SHORT, GL_TRUE, 8},
    {2, GL_UNSIGNED_SHORT, GL_TRUE, 4},
    {4, GL_UNSIGNED_SHORT, GL_TRUE, 8},
    {4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE, 4},
    {4, GL_INT_2_10_10_10_REV, GL_TRUE, 4},
    {2, GL_HALF_FLOAT, GL_FALSE, 4},
    {4, GL_HALF_FLOAT, GL_FALSE, 8},
};

// Blend factors 1..15 and blend operations 1..5 of the device.
const GLenum kBlendFactors[] = {GL_ZERO,
                                GL_ZERO,
                                GL_ONE,
                                GL_SRC_COLOR,
                                GL_ONE_MINUS_SRC_COLOR,
                                GL_SRC_ALPHA,
                                GL_ONE_MINUS_SRC_ALPHA,
                                GL_DST_ALPHA,
                                GL_ONE_MINUS_DST_ALPHA,
                                GL_DST_COLOR,
                                GL_ONE_MINUS_DST_COLOR,
                                GL_SRC_ALPHA_SATURATE,
                                GL_SRC_ALPHA,
                                GL_ONE_MINUS_SRC_ALPHA,
                                GL_CONSTANT_COLOR,
                                GL_ONE_MINUS_CONSTANT_COLOR};
// Slot 0 is add as well: ResetStates leaves the separate alpha operation at 0, and a draw that
// switches separate alpha on without choosing one then adds.
const GLenum kBlendOps[] = {GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
// Stencil operations 1..8.
const GLenum kStencilOps[] = {GL_KEEP, GL_KEEP,   GL_ZERO,      GL_REPLACE,  GL_INCR,
                              GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
// Texture addressing 1..5: wrap, mirror, clamp, border, mirror once.
const GLenum kAddress[] = {GL_REPEAT,        GL_REPEAT,          GL_MIRRORED_REPEAT,
                           GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER, GL_MIRRORED_REPEAT};

// The device's number is the table index, slot 0 being a filler. A number past the end becomes
// GL_ONE, so no state value can read outside the table.
GLenum BlendFactor(uint32_t v) {
    return v < std::size(kBlendFactors) ? kBlendFactors[v] : GL_ONE;
}
// Comparison functions 1..8 follow GL's order from GL_NEVER.
GLenum Compare(uint32_t v) {
    // For example 4 gives GL_NEVER + 3, which is GL_LEQUAL. Zero and numbers above 8 become the
    // test that passes everything.
    return v >= 1 && v <= 8 ? GL_NEVER + (v - 1) : GL_ALWAYS;
}
// Same indexing as BlendFactor, but a number outside the table leaves the stencil value as it is.
GLenum StencilOp(uint32_t v) {
    return v < std::size(kStencilOps) ? kStencilOps[v] : GL_KEEP;
}
// Some states carry a float's bit pattern in their 32-bit word, as 0x3F800000 for 1.0. Copying the
// bytes reads it back without a numeric conversion and without breaking the aliasing rules.
float AsFloat(uint32_t bits) {
    float f;
    memcpy(&f, &bits, 4);
    return f;
}
// Splits a colour word with alpha in the top byte, then red, green and blue, into the R, G, B, A
// order GL takes. 0x80FF0000 becomes 1.0, 0.0, 0.0 and about 0.502.
void ColorToFloats(uint32_t c, float out[4]) {
    out[0] = float((c >> 16) & 0xFF) / 255.0f;
    out[1] = float((c >> 8) & 0xFF) / 255.0f;
    out[2] = float(c & 0xFF) / 255.0f;
    out[3] = float(c >> 24) / 255.0f;
}
// Vertices or indices that a draw of `count` primitives reads: 4 triangles take 12 as a list and 6
// as a strip. A count of 0 gives 0 for every type, also for strips, and the draw calls refuse
// that.
uint32_t VerticesOf(uint32_t type, uint32_t count) {
    switch (type) {
        case PT_POINTLIST:
            return count;
        case PT_LINELIST:
            return count * 2;
        case PT_LINESTRIP:
            return count ? count + 1 : 0;
        case PT_TRIANGLELIST:
            return count * 3;
        default:
            // Strips and fans both need two vertices before the first triangle. An unknown type
            // lands here too, so the draw calls check the type themselves before they use it as an
            // index.
            return count ? count + 2 : 0;
    }
}
// Indexed by the primitive type with a filler in slot 0. The draw calls check the type's range
// first, so there is no fallback here.
const GLenum kPrimitives[] = {GL_POINTS,    GL_POINTS,         GL_LINES,       GL_LINE_STRIP,
                              GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN};

// The rectangle or the whole surface, checked against the surface.
bool ResolveRect(const GLSurface* s, const Rect* r, Rect* out) {
    *out = r ? *r : Rect{0, 0, int32_t(s->width), int32_t(s->height)};
    // Right and bottom are exclusive: on a 640x480 surface right may be 640. Empty and mirrored
    // rectangles are refused too. `out` has been written even when the answer is false, so callers
    // must look at the result before using it.
    return out->left >= 0 && out->top >= 0 && out->right <= int32_t(s->width) && out->bottom <= int32_t(s->height) &&
           out->left < out->right && out->top < out->bottom;
}

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The final blit: the back buffer (stored top row first) to the window, through the gamma ramp.
const char* kPresentVertex =
    "#version 330 core\n"
    "out vec2 uv;\n"
    "void main() {\n"
    "    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);\n"
    "    uv = vec2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);\n"
    "    gl_Position = vec4(p, 0.0, 1.0);\n"
    "}\n";
// The ramp has 256 texels, so each channel is rounded to its step 0..255 and moved to that texel's
// centre: step 128 samples at 128.5 / 256. `source` holds the origin and size of the shown
// rectangle as fractions of the back buffer.
const char* kPresentPixel =
    "#version 330 core\n"
    "in vec2 uv;\nout vec4 colour;\nuniform sampler2D image;\nuniform sampler2D ramp;\nuniform vec4 source;\n"
    "void main() {\n"
    "    vec4 c = texture(image, source.xy + uv * source.zw);\n"
    "    vec3 at = (floor(c.rgb * 255.0 + 0.5) + 0.5) / 256.0;\n"
    "    colour = vec4(texture(ramp, vec2(at.r, 0.5)).r, texture(ramp, vec2(at.g, 0.5)).g,\n"
    "                  texture(ramp, vec2(at.b, 0.5)).b, 1.0);\n"
    "}\n";

// Makes the program PresentTo draws with. Its image is read from texture unit 0 and its ramp from
// unit 1, and PresentTo must bind them in that order.
GLuint BuildPresentProgram() {
    GLuint v = glCreateShader(GL_VERTEX_SHADER), f = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(v, 1, &kPresentVertex, nullptr);
    glShaderSource(f, 1, &kPresentPixel, nullptr);
    glCompileShader(v);
    glCompileShader(f);
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    // The shaders are still attached, so this only marks them: GL frees them when the program
    // itself is deleted.
    glDeleteShader(v);
    glDeleteShader(f);
    // glUniform1i writes to the program in use, so the program has to be bound before its sampler
    // units are set. They stay with the program and are set just this once.
    glUseProgram(p);
    glUniform1i(glGetUniformLocation(p, "image"), 0);
    glUniform1i(glGetUniformLocation(p, "ramp"), 1);
    return p;
}

}  // namespace

// ---- State blocks: the values of the states they hold, captured and re-applied through the device.

class GLStateBlock : public Counted<StateBlock> {
public:
    // The block keeps a bare pointer and takes no reference, so the device must outlive it.
    explicit GLStateBlock(GLDevice* device) : device_(device) {}
    // Refreshes the values of the keys the block already has and adds none. A recorded block
    // therefore goes on covering exactly the states that were set while it was recorded.
    Result Capture() override {
        for (auto& [k, v] : renderStates)
            v = device_->rs_[k];
        // The stage sits above the low eight bits and the state in them: key 0x0105 is state 5 of
        // stage 1.
        for (auto& [k, v] : stageStates)
            v = device_->tss_[k >> 8][k & 0xFF];
        for (auto& [k, v] : samplerStates)
            v = device_->samp_[k >> 8][k & 0xFF];
        return kOk;
    }
    // Goes through the device's setters and does not write the arrays directly, so the dirty flags
    // are raised and, if another block is being recorded, these values are recorded into it.
    Result Apply() override {
        for (auto& [k, v] : renderStates)
            device_->SetRenderState(k, v);
        for (auto& [k, v] : stageStates)
            device_->SetTextureStageState(k >> 8, k & 0xFF, v);
        for (auto& [k, v] : samplerStates)
            device_->SetSamplerState(k >> 8, k & 0xFF, v);
        return kOk;
    }
    // Ordered maps from a state's key to its value. Textures, shaders, streams, transforms and
    // constants are not part of a block.
    std::map<uint32_t, uint32_t> renderStates, stageStates, samplerStates;  // keys: state, stage << 8 | state

private:
    GLDevice* device_;
};

// ---- Device

GLDevice::GLDevice(SDL_Window* window, bool ownWindow, SDL_GLContext context, const PresentParameters& params)
    : window_(window), ownWindow_(ownWindow), context_(context), params_(params) {
    // Debug output first, so that the device's own objects are watched too.
    ForgetLoggedProblems();
    // Kept in a member because MakeCurrent has to hand it to SetCurrentDevice again whenever the
    // context comes back from another device.
    debugOutput_ = EnableDebugOutput();
    // Must come before the call below: a polling call asks at its end whether this context reports
    // by itself, and the answer has to be this device's.
    SetCurrentDevice(this, Describe, debugOutput_);
    // As the outermost polling call it covers the whole constructor, so errors from any of the
    // steps below are read once at its end and named CreateDevice.
    DeviceCall call("CreateDevice", true);
    // A core context draws only with a vertex array object bound. One serves every draw of this
    // device, and BindVertices sets its attributes afresh each time.
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    // Two framebuffers with separate jobs: fbo_ carries the targets being drawn to, copyFbo_ takes
    // short attachments for copies, resolves and checks. Code that binds another one binds fbo_
    // again before it returns.
    glGenFramebuffers(1, &fbo_);
    glGenFramebuffers(1, &copyFbo_);
    glGenSamplers(kStages, samplers_);
    presentProgram_ = BuildPresentProgram();
    glGenTextures(1, &rampTexture_);
    // The start-up ramp changes nothing: i * 257 spreads 0..255 evenly over 16 bits, so 128
    // becomes 32896 and 255 becomes 65535.
    for (int i = 0; i < 256; ++i)
        gamma_.red[i] = gamma_.green[i] = gamma_.blue[i] = uint16_t(i * 257);
    UploadGamma();
    // A core context does not give the extensions as one string, so they are counted and asked for
    // one by one.
    GLint extensions = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
    bool s3tc = false;
    for (GLint i = 0; i < extensions; ++i) {
        const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
        anisotropic_ = anisotropic_ || strcmp(name, "GL_EXT_texture_filter_anisotropic") == 0;
        s3tc = s3tc || strcmp(name, "GL_EXT_texture_compression_s3tc") == 0;
    }
    // llvmpipe's anisotropic filter chooses the mip level from the sharper screen axis and never clamps the
    // footprint's elongation to the maximum anisotropy: it visits every texel of the whole footprint, so a grazing
    // view (the ground near the camera, out to the horizon) costs it thousands of texels a pixel and a frame takes
    // seconds to minutes. Its samplers filter trilinearly instead, whatever the anisotropy asked for.
    if (const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        renderer && strstr(renderer, "llvmpipe"))
        anisotropic_ = false;
    // Passed on before CreateBackBuffer makes the device's first GLTexture.
    SetBlockCompressionAvailable(s3tc);
    ResetStates();
    CreateBackBuffer();
}

// Everything that owns GL objects is let go while the context is still current; deleting the
// context comes last, as GL calls need one. References the device holds are released, not deleted,
// so an object the application still holds lives on.
GLDevice::~GLDevice() {
    SDL_GL_MakeCurrent(window_, context_);
    // This call does not poll: it ends when the destructor does, after the context is gone, and
    // glGetError needs a current context.
    DeviceCall call("Release");
    // These are the references NewTexture took for render targets made on another thread that no
    // BeginScene has picked up since.
    for (GLTexture* t : deferredTargets_)
        t->Release();
    for (auto*& t : textures_)
        if (t)
            t->Release();
    if (vertexShader_)
        vertexShader_->Release();
    if (pixelShader_)
        pixelShader_->Release();
    if (decl_)
        decl_->Release();
    for (auto*& s : streams_)
        if (s)
            s->Release();
    if (indices_)
        indices_->Release();
    ReleaseTargets();
    // The linked programs are GL objects of this context, so they have to go before it does.
    programs_.reset();
    glDeleteVertexArrays(1, &vao_);
    glDeleteFramebuffers(1, &fbo_);
    glDeleteFramebuffers(1, &copyFbo_);
    // The front-buffer objects exist only once a picture has been presented to the device's own
    // window. GL ignores the name 0, so they need no test.
    glDeleteFramebuffers(1, &frontFbo_);
    glDeleteTextures(1, &frontTexture_);
    glDeleteSamplers(kStages, samplers_);
    glDeleteProgram(presentProgram_);
    glDeleteTextures(1, &rampTexture_);
    // The default pointer takes over first, so the cursor being freed is no longer the one on
    // show.
    if (cursor_) {
        SDL_SetCursor(SDL_GetDefaultCursor());
        SDL_FreeCursor(cursor_);
    }
    // From here on, reports no longer call Describe on a device that is going away.
    SetCurrentDevice(nullptr, nullptr, false);
    SDL_GL_DeleteContext(context_);
    // A window that came from the application stays open; only the hidden one made for this device
    // is destroyed.
    if (ownWindow_)
        SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);  // the factory took one video reference for this device
}

// Each slot holds its own reference, even when two name the same surface: after start-up the back
// buffer is held once by backBuffer_ and once by renderTarget_. The slots are cleared so that
// CreateBackBuffer can fill them again.
void GLDevice::ReleaseTargets() {
    for (GLSurface** s : {&backBuffer_, &autoDepth_, &renderTarget_, &depthTarget_})
        if (*s) {
            (*s)->Release();
            *s = nullptr;
        }
    ReleaseMultisampleBuffers();
}

// Makes the sampled colour and depth that stand in for the back buffer while drawing. Each early
// return leaves samples_ at 0, which AttachTargets reads as plain single-sampled drawing, so a
// driver that cannot do it still gets a working device.
void GLDevice::CreateMultisampleBuffers(uint32_t w, uint32_t h, const FormatInfo* format) {
    ReleaseMultisampleBuffers();
    if (params_.multiSampleType != MULTISAMPLE_NONMASKABLE)
        return;
    GLint most = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    // Quality counts from 0, so quality 3 asks for 4 samples; on a driver whose limit is 2 the
    // result is 2.
    const GLsizei samples = GLsizei(std::min<uint32_t>(params_.multiSampleQuality + 1, uint32_t(std::max(most, 0))));
    if (samples < 1)
        return;
    glGenFramebuffers(1, &msFbo_);
    glGenRenderbuffers(1, &msColour_);
    glBindRenderbuffer(GL_RENDERBUFFER, msColour_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format->internal, GLsizei(w), GLsizei(h));
    if (params_.enableAutoDepthStencil) {
        glGenRenderbuffers(1, &msDepth_);
        glBindRenderbuffer(GL_RENDERBUFFER, msDepth_);
        // The same sample count as the colour buffer, since GL calls a framebuffer with differing
        // counts incomplete.
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, GLsizei(w), GLsizei(h));
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, msFbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msColour_);
    // Without automatic depth msDepth_ is 0, which attaches nothing.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, msDepth_);
    const bool complete = Complete(GL_FRAMEBUFFER);
    // Bound again before the result is looked at, so both ways out leave the device's own
    // framebuffer current.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    if (!complete) {
        ReleaseMultisampleBuffers();
        return;
    }
    // Set last, once the framebuffer is known to work: AttachTargets uses the multisampled buffers
    // as soon as this is above 0.
    samples_ = samples;
}

// Can be called with nothing made, since GL ignores the name 0 in these deletes. The names and
// flags go back to zero so that a later call does not delete twice and ResolveBackBuffer has
// nothing to do.
void GLDevice::ReleaseMultisampleBuffers() {
    glDeleteFramebuffers(1, &msFbo_);
    glDeleteRenderbuffers(1, &msColour_);
    glDeleteRenderbuffers(1, &msDepth_);
    msFbo_ = msColour_ = msDepth_ = 0;
    samples_ = 0;
    msAttached_ = msDirty_ = false;
}

// Averages the samples into the back buffer's texture, which is what copies, read-backs and
// Present read. It does nothing unless something was drawn or cleared since the last resolve, so
// it can be called before each read at little cost.
void GLDevice::ResolveBackBuffer() {
    if (!msDirty_ || !msFbo_)
        return;
    msDirty_ = false;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, msFbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, copyFbo_);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, backBuffer_->texture->id, 0);
    const GLint w = GLint(backBuffer_->width), h = GLint(backBuffer_->height);
    // The scissor test clips blits too; a rectangle left over from a draw or clear would resolve
    // just that part.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Both rectangles are the same size because GL does not scale while it resolves samples.
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    // The scissor test and colour mask were changed behind the render states, so the next draw has
    // to set them again.
    stateDirty_ = true;
}

// Builds the back buffer, its depth and the multisampled pair from params_, makes them the current
// targets and sets a viewport over all of it. The slots must be empty: Reset calls ReleaseTargets
// first.
bool GLDevice::CreateBackBuffer() {
    // A size of 0 becomes 640 by 480. The size is written back to params_, from where Reset
    // returns it to its caller.
    uint32_t w = params_.backBufferWidth ? params_.backBufferWidth : 640;
    uint32_t h = params_.backBufferHeight ? params_.backBufferHeight : 480;
    params_.backBufferWidth = w;
    params_.backBufferHeight = h;
    // An unknown format, or one that cannot be drawn to, is replaced by the 32-bit X8R8G8B8 and
    // does not fail the device.
    const FormatInfo* f = FindFormat(params_.backBufferFormat);
    if (!f || !f->renderTarget)
        f = FindFormat(FMT_X8R8G8B8);
    auto* texture = new GLTexture(GL_TEXTURE_2D, w, h, 1, 1, USAGE_RENDERTARGET, f);
    backBuffer_ = new GLSurface(texture, 0, 0);
    texture->Release();  // the surface holds it
    if (params_.enableAutoDepthStencil)
        autoDepth_ = new GLSurface(w, h, params_.autoDepthStencilFormat, GLSurface::kDepth);
    CreateMultisampleBuffers(w, h, f);
    // The current target takes a reference of its own, so setting another target later cannot free
    // the back buffer.
    renderTarget_ = backBuffer_;
    renderTarget_->AddRef();
    depthTarget_ = autoDepth_;
    if (depthTarget_)
        depthTarget_->AddRef();
    viewport_ = Viewport{0, 0, w, h, 0.0f, 1.0f};
    stateDirty_ = true;
    return AttachTargets();
}

// Puts renderTarget_ and depthTarget_ on fbo_ and tells whether GL accepts the pair. It has to run
// after each change of either slot; Retarget and CreateBackBuffer see to that.
bool GLDevice::AttachTargets() {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    GLSurface* c = renderTarget_;
    GLuint depth = depthTarget_ ? depthTarget_->renderbuffer : 0;
    // Multisampling belongs to the back buffer alone: any other target is drawn single-sampled,
    // even while the multisampled buffers exist.
    msAttached_ = samples_ > 0 && c == backBuffer_;
    if (msAttached_) {
        // The back buffer draws multisampled. Its own depth is the multisampled one; a single-sampled depth surface
        // cannot go with it (nor in Direct3D), so it draws without depth until the automatic depth is back.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msColour_);
        depth = depthTarget_ && depthTarget_ == autoDepth_ ? msDepth_ : 0;
    } else {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, c->texture->FaceTarget(c->face), c->texture->id,
                               GLint(c->level));
    }
    // Done in both cases, with 0 when there is no depth, so that the depth of the previous target
    // does not stay attached.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    return Complete(GL_FRAMEBUFFER);
}

// Asks about the framebuffer bound to `target`, so the caller binds and attaches first.
bool GLDevice::Complete(GLenum target) {
    GLenum status = glCheckFramebufferStatus(target);
    if (status == GL_FRAMEBUFFER_COMPLETE)
        return true;
    // Drawing into an incomplete framebuffer is a GL error on every draw; the call is refused instead, and each
    // kind of refusal is logged once.
    const char* call = CurrentCallName();
    // The status values fit in 16 bits, so the shifted hash of the call's name leaves room for
    // them below. The same call refused for the same reason shares a key and is logged once;
    // another call or another status gets its own line.
    LogOnce(uint64_t(std::hash<std::string>()(call)) << 16 ^ status,
            std::string("GL: ") + call + " refused: the framebuffer is " + FramebufferStatusText(status) + " [" +
                CurrentObjects() + "]\n");
    return false;
}

// Static and taking a plain pointer, so that it can be handed to SetCurrentDevice as an
// ObjectDescriber. The program it names is that of the latest draw, as lastProgram_ is set by
// PrepareDraw alone; an empty name in the key means the fixed-function path.
std::string GLDevice::Describe(const void* device) {
    const auto* d = static_cast<const GLDevice*>(device);
    std::string text;
    if (d->lastProgram_) {
        const ProgramKey& k = d->lastKey_;
        text = "program " + std::to_string(d->lastProgram_->program) + " (" +
               (k.vertexProgram.empty() ? "fixed-function" : k.vertexProgram) + ", " +
               (k.pixelProgram.empty() ? "fixed-function" : k.pixelProgram) + "), ";
    }
    text += "framebuffer " + std::to_string(d->fbo_);
    if (const GLSurface* c = d->renderTarget_)
        text += ": colour texture " + std::to_string(c->texture->id) + " level " + std::to_string(c->level);
    if (d->depthTarget_)
        text += ", depth renderbuffer " + std::to_string(d->depthTarget_->renderbuffer);
    return text;
}

// Writes the arrays directly and not through the setters, so defaults do not end up in a state
// block that is being recorded. It reads params_ for the depth default, so params_ must be set
// first.
void GLDevice::ResetStates() {
    rs_.fill(0);
    rs_[RS_ZENABLE] = params_.enableAutoDepthStencil ? ZB_TRUE : ZB_FALSE;
    rs_[RS_FILLMODE] = FILL_SOLID;
    rs_[RS_ZWRITEENABLE] = 1;
    rs_[RS_SRCBLEND] = BLEND_ONE;
    rs_[RS_DESTBLEND] = BLEND_ZERO;
    rs_[RS_CULLMODE] = CULL_CCW;
    rs_[RS_ZFUNC] = CMP_LESSEQUAL;
    rs_[RS_ALPHAFUNC] = CMP_ALWAYS;
    rs_[RS_STENCILFAIL] = rs_[RS_STENCILZFAIL] = rs_[RS_STENCILPASS] = STENCILOP_KEEP;
    rs_[RS_CCW_STENCILFAIL] = rs_[RS_CCW_STENCILZFAIL] = rs_[RS_CCW_STENCILPASS] = STENCILOP_KEEP;
    rs_[RS_STENCILFUNC] = rs_[RS_CCW_STENCILFUNC] = CMP_ALWAYS;
    rs_[RS_STENCILMASK] = rs_[RS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    rs_[RS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    // Distances and densities are kept as the bits of a float, so 1.0 is written as its bit
    // pattern and not as the integer 1.
    rs_[RS_FOGEND] = 0x3F800000u;  // 1.0
    rs_[RS_FOGDENSITY] = 0x3F800000u;
    rs_[RS_LIGHTING] = 1;
    rs_[RS_COLORWRITEENABLE] = 0xF;
    rs_[RS_BLENDOP] = BLENDOP_ADD;
    rs_[RS_BLENDFACTOR] = 0xFFFFFFFFu;
    for (int s = 0; s < kStages; ++s) {
        tss_[s].fill(0);
        // Stage 0 multiplies the texture's colour with the current colour and takes its alpha from
        // the texture; the other stages start switched off.
        tss_[s][TSS_COLOROP] = s == 0 ? TOP_MODULATE : TOP_DISABLE;
        tss_[s][TSS_ALPHAOP] = s == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
        tss_[s][TSS_COLORARG1] = tss_[s][TSS_ALPHAARG1] = TA_TEXTURE;
        tss_[s][TSS_COLORARG2] = tss_[s][TSS_ALPHAARG2] = TA_CURRENT;
        tss_[s][TSS_COLORARG0] = tss_[s][TSS_ALPHAARG0] = tss_[s][TSS_RESULTARG] = TA_CURRENT;
        // Each stage starts out reading the texture coordinate set with its own number.
        tss_[s][TSS_TEXCOORDINDEX] = uint32_t(s);
    }
    for (int s = 0; s < kSamplers; ++s) {
        samp_[s].fill(0);
        samp_[s][SAMP_ADDRESSU] = samp_[s][SAMP_ADDRESSV] = samp_[s][SAMP_ADDRESSW] = TADDRESS_WRAP;
        samp_[s][SAMP_MAGFILTER] = samp_[s][SAMP_MINFILTER] = TEXF_POINT;
        samp_[s][SAMP_MIPFILTER] = TEXF_NONE;
        samp_[s][SAMP_MAXANISOTROPY] = 1;
    }
    for (auto& m : transforms_)
        memcpy(m.data(), kIdentity, sizeof kIdentity);
    // One bit per sampler: all are uploaded again at the next draw.
    samplerDirty_ = 0xFF;
    stateDirty_ = true;
}

Result GLDevice::TestCooperativeLevel() {
    return kOk;  // GL contexts are not lost
}

// Gives back the device with new targets and default states. Textures, shaders, streams and
// constants that were set stay set. The old targets go first, and params_ has to be replaced
// before CreateBackBuffer and ResetStates, which both read it.
Result GLDevice::Reset(PresentParameters* params) {
    if (!params)
        return kErrInvalidCall;
    MakeCurrent();
    DeviceCall call("Reset", true);
    ReleaseTargets();
    params_ = *params;
    // Only a window of the application's is resized, and only for full screen; in windowed mode
    // its size is the application's business.
    if (!ownWindow_ && window_ && !params_.windowed)
        SDL_SetWindowSize(window_, int(params_.backBufferWidth), int(params_.backBufferHeight));
    bool complete = CreateBackBuffer();
    ResetStates();
    *params = params_;
    return complete ? kOk : kErrNotAvailable;
}

// Public calls that touch GL start with this. The device named in error reports changes along with
// the context, so with two devices a report describes the one being worked on.
void GLDevice::MakeCurrent() {
    if (SDL_GL_GetCurrentContext() != context_) {
        SDL_GL_MakeCurrent(window_, context_);
        SetCurrentDevice(this, Describe, debugOutput_);
    }
}

// A zero window word means the device's own window. A word that the resolver does not know is
// refused and does not fall back to that window.
Result GLDevice::Present(const Rect* source, const Rect* dest, intptr_t window) {
    SDL_Window* target = window ? ResolveWindow(window) : window_;
    if (!target)
        return kErrInvalidCall;
    return PresentTo(target, source, dest);
}

// Draws the back buffer into a window and swaps it; Present and the swap chains share it. It sets
// GL state directly and leaves it changed, so it marks everything dirty at its end for the next
// draw.
Result GLDevice::PresentTo(SDL_Window* window, const Rect* source, const Rect* dest) {
    Rect from;
    if (!ResolveRect(backBuffer_, source, &from))
        return kErrInvalidCall;
    // The frame's draws end here: their errors are read before the picture goes out.
    DeviceCall call("Present", true);
    // The device's context draws into another window of the same kind; it comes back to its own afterwards.
    if (SDL_GL_MakeCurrent(window, context_) != 0)
        return kErrInvalidCall;
    // The shader reads the back buffer's texture, so the samples must have been folded into it
    // first.
    ResolveBackBuffer();
    // Framebuffer 0 is the window the context was just made current on.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    int w = 0, h = 0;
    // In pixels, which on a scaled display can differ from the window's size. With a height of
    // 480, a destination from row 10 to row 110 becomes a GL viewport at y 370, 100 high.
    SDL_GL_GetDrawableSize(window, &w, &h);
    // The destination rectangle is in window pixels from the top; GL's window rows run from the bottom.
    if (dest && dest->right > dest->left && dest->bottom > dest->top)
        glViewport(dest->left, h - dest->bottom, dest->right - dest->left, dest->bottom - dest->top);
    else
        glViewport(0, 0, w, h);
    // The leftovers of the last draw are switched off, as any of these tests could hide part of
    // the picture.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glUseProgram(presentProgram_);
    float bw = float(backBuffer_->width), bh = float(backBuffer_->height);
    // The shown part as fractions of the back buffer: columns 160 to 480 of 640 give an origin of
    // 0.25 and a width of 0.5.
    glUniform4f(glGetUniformLocation(presentProgram_, "source"), float(from.left) / bw, float(from.top) / bh,
                float(from.right - from.left) / bw, float(from.bottom - from.top) / bh);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, backBuffer_->texture->id);
    // A bound sampler object would override the texture's own parameters. Unbinding it lets the
    // linear filter set below count, and on unit 1 the ramp's nearest filter.
    glBindSampler(0, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, rampTexture_);
    glBindSampler(1, 0);
    // The vertex shader makes the corners from the vertex number: one triangle large enough to
    // cover the viewport, with no vertex buffer.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // Swap chains present into other windows and leave this copy as it is, so front-buffer reads
    // show what the device's own window last showed.
    if (window == window_) {
        // Keep the presented picture (before the ramp) for front-buffer reads.
        const uint32_t bw = backBuffer_->width, bh = backBuffer_->height;
        // Made at the first present and given new storage when the back buffer changes size; the
        // framebuffer is attached once more after that.
        if (!frontTexture_ || frontWidth_ != bw || frontHeight_ != bh) {
            if (!frontTexture_)
                glGenTextures(1, &frontTexture_);
            if (!frontFbo_)
                glGenFramebuffers(1, &frontFbo_);
            glBindTexture(GL_TEXTURE_2D, frontTexture_);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(bw), GLsizei(bh), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glBindFramebuffer(GL_FRAMEBUFFER, frontFbo_);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frontTexture_, 0);
            frontWidth_ = bw;
            frontHeight_ = bh;
        }
        AttachCopy(GL_READ_FRAMEBUFFER, backBuffer_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frontFbo_);
        glBlitFramebuffer(0, 0, GLint(bw), GLint(bh), 0, 0, GLint(bw), GLint(bh), GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    // Swapped after the copy was made, from the back buffer's texture and not from the window,
    // whose content is not dependable after a swap.
    SDL_GL_SwapWindow(window);
    if (window != window_)
        SDL_GL_MakeCurrent(window_, context_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    // The viewport, tests, masks and sampler bindings were all changed above, so the next draw
    // sets them again.
    stateDirty_ = true;
    samplerDirty_ = 0xFF;
    return kOk;
}

// The point in a frame where render targets made on another thread get their GL objects, before
// anything is drawn into them. RealizeDeferred needs the context, so that is made current first.
Result GLDevice::BeginScene() {
    MakeCurrent();
    RealizeDeferred();
    return kOk;
}
// The draw calls do not poll for themselves; their pending errors are read as this call ends, and
// so carry its name.
Result GLDevice::EndScene() {
    DeviceCall call("EndScene", true);
    glFlush();
    return kOk;
}

// Clears the viewport area of the chosen buffers. It is refused off the device's thread, which
// alone has the context. Depth and stencil flags are passed over when no depth surface is set, and
// the call still succeeds.
Result GLDevice::Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) {
    if (!OnOwnerThread())
        return kErrInvalidCall;
    MakeCurrent();
    DeviceCall call("Clear");
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    // A clear fills the viewport whatever the write masks say.
    glEnable(GL_SCISSOR_TEST);
    // Targets are stored top row first, so the viewport's y is used as it is, without turning it
    // over.
    glScissor(GLint(viewport_.x), GLint(viewport_.y), GLsizei(viewport_.width), GLsizei(viewport_.height));
    GLbitfield mask = 0;
    if (flags & CLEAR_TARGET) {
        float c[4];
        ColorToFloats(color, c);
        // glClear obeys the colour, depth and stencil masks, so each mask is opened for the buffer
        // that is cleared.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(c[0], c[1], c[2], c[3]);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if ((flags & CLEAR_ZBUFFER) && depthTarget_) {
        glDepthMask(GL_TRUE);
        glClearDepth(std::clamp(z, 0.0f, 1.0f));
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if ((flags & CLEAR_STENCIL) && depthTarget_) {
        glStencilMask(0xFF);
        glClearStencil(GLint(stencil & 0xFF));
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    if (mask)
        glClear(mask);
    // A colour clear of the multisampled back buffer is new content, which has to be resolved
    // before anyone reads the texture.
    msDirty_ = msDirty_ || (msAttached_ && (mask & GL_COLOR_BUFFER_BIT));
    stateDirty_ = true;
    return kOk;
}

// `table` picks which of the block's three maps takes the value. Without a recording it does
// nothing. Setting a key twice keeps the later value.
void GLDevice::Record(std::map<uint32_t, uint32_t> GLStateBlock::*table, uint32_t key, uint32_t value) {
    if (recording_)
        (recording_->*table)[key] = value;
}

// Recording does not hold the state back: the value is also applied at once. GL hears of it at the
// next draw, through stateDirty_.
Result GLDevice::SetRenderState(uint32_t state, uint32_t value) {
    if (state >= rs_.size())
        return kErrInvalidCall;
    Record(&GLStateBlock::renderStates, state, value);
    rs_[state] = value;
    stateDirty_ = true;
    return kOk;
}

// No dirty flag is needed: PrepareDraw reads the stage states again for each draw, into the
// program key and the uniforms.
Result GLDevice::SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) {
    if (stage >= kStages || state >= tss_[0].size())
        return kErrInvalidCall;
    Record(&GLStateBlock::stageStates, stage << 8 | state, value);
    tss_[stage][state] = value;
    return kOk;
}

// Marks just this sampler, so the next draw uploads its parameters and leaves the others alone.
Result GLDevice::SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) {
    if (sampler >= kSamplers || state >= samp_[0].size())
        return kErrInvalidCall;
    Record(&GLStateBlock::samplerStates, sampler << 8 | state, value);
    samp_[sampler][state] = value;
    samplerDirty_ |= 1u << sampler;
    return kOk;
}

// The device keeps a reference while the texture is set, and null empties the stage. The new
// reference is taken before the old one is dropped; setting the same texture again could otherwise
// free it in between.
Result GLDevice::SetTexture(uint32_t stage, Texture* texture) {
    if (stage >= kStages)
        return kErrInvalidCall;
    auto* t = static_cast<GLTexture*>(texture);
    if (t) {
        t->AddRef();
        // A texture made on another thread has no GL object yet and gets it here, at the first
        // moment it is sure to be needed on this thread.
        if (t->deferred()) {
            MakeCurrent();
            t->Realize();
        }
    }
    if (textures_[stage])
        textures_[stage]->Release();
    textures_[stage] = t;
    return kOk;
}

// Slots 0 to 2 are world, view and projection, and the texture matrices follow: TS_TEXTURE0 + 2
// lands in slot 5. PrepareDraw uploads them for each draw whose program uses them, so nothing is
// marked dirty.
Result GLDevice::SetTransform(uint32_t type, const float matrix[16]) {
    int slot = type == TS_WORLD ? 0 : type == TS_VIEW ? 1 : type == TS_PROJECTION ? 2 : -1;
    if (type >= TS_TEXTURE0 && type < TS_TEXTURE0 + kStages)
        slot = 3 + int(type - TS_TEXTURE0);
    if (slot < 0 || !matrix)
        return kErrInvalidCall;
    memcpy(transforms_[size_t(slot)].data(), matrix, 64);
    return kOk;
}

// The sums are made in 64 bits: x 0xFFFFFFFF with width 2 is refused instead of wrapping round to
// 1. SetRenderTarget and Reset replace the viewport, so it has to be set after them.
Result GLDevice::SetViewport(const Viewport& v) {
    // A viewport must lie inside the current render target.
    if (v.width == 0 || v.height == 0 || uint64_t(v.x) + v.width > renderTarget_->width ||
        uint64_t(v.y) + v.height > renderTarget_->height)
        return kErrInvalidCall;
    viewport_ = v;
    stateDirty_ = true;
    return kOk;
}

// Stores the plane without switching it on; RS_CLIPPLANEENABLE decides at each draw which of the
// six count.
Result GLDevice::SetClipPlane(uint32_t index, const float plane[4]) {
    if (index >= 6 || !plane)
        return kErrInvalidCall;
    memcpy(clipPlanes_[index], plane, 16);
    return kOk;
}

// Takes effect at the next present: the ramp is applied on the way to the window and leaves the
// back buffer's own pixels unchanged.
void GLDevice::SetGammaRamp(uint32_t, uint32_t, const GammaRamp& ramp) {
    gamma_ = ramp;
    MakeCurrent();
    DeviceCall call("SetGammaRamp");
    UploadGamma();
}

void GLDevice::GetGammaRamp(uint32_t, GammaRamp* ramp) {
    *ramp = gamma_;
}

// Weaves the three separate channel arrays into one row of 256 RGB texels, the layout the present
// shader samples.
void GLDevice::UploadGamma() {
    uint16_t rgb[256 * 3];
    for (int i = 0; i < 256; ++i) {
        rgb[i * 3] = gamma_.red[i];
        rgb[i * 3 + 1] = gamma_.green[i];
        rgb[i * 3 + 2] = gamma_.blue[i];
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, rampTexture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB16, 256, 1, 0, GL_RGB, GL_UNSIGNED_SHORT, rgb);
    // Nearest, so that a colour step gets exactly its own entry and no blend with the neighbouring
    // one.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
}

Result GLDevice::CreateVertexBuffer(uint32_t bytes, uint32_t, uint32_t, VertexBuffer** out) {
    *out = nullptr;
    if (bytes == 0)
        return kErrInvalidCall;
    // Off the device's thread the buffer waits in CPU memory until a draw on this thread first binds it.
    if (std::this_thread::get_id() != owner_) {
        *out = new GLVertexBuffer(bytes, owner_);
        return kOk;
    }
    MakeCurrent();
    DeviceCall call("CreateVertexBuffer", true);
    *out = new GLVertexBuffer(bytes, owner_);
    return kOk;
}

// The format decides the index size that DrawIndexedPrimitive reads, so anything but 16 or 32 bits
// is refused here.
Result GLDevice::CreateIndexBuffer(uint32_t bytes, uint32_t, uint32_t format, uint32_t, IndexBuffer** out) {
    *out = nullptr;
    if (bytes == 0 || (format != FMT_INDEX16 && format != FMT_INDEX32))
        return kErrInvalidCall;
    // As with vertex buffers, no GL call is made on another thread; DrawIndexedPrimitive realizes
    // the buffer when it is first drawn from.
    if (std::this_thread::get_id() != owner_) {
        *out = new GLIndexBuffer(bytes, format, owner_);
        return kOk;
    }
    MakeCurrent();
    DeviceCall call("CreateIndexBuffer", true);
    *out = new GLIndexBuffer(bytes, format, owner_);
    return kOk;
}

// Copies the elements up to the end marker, whose stream number is 0xFF, so the caller's array is
// not needed afterwards.
Result GLDevice::CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** out) {
    *out = nullptr;
    if (!elements)
        return kErrInvalidCall;
    auto* decl = new GLDecl();
    // A declaration without its end marker is cut at 64 elements.
    for (int n = 0; n < 64 && elements[n].stream != 0xFF; ++n) {
        // The type is checked once here, which is what lets BindVertices index kElementTypes
        // without looking again.
        if (elements[n].type >= std::size(kElementTypes)) {
            // Drops the half-filled declaration, which nobody else holds yet.
            decl->Release();
            return kErrInvalidCall;
        }
        decl->elements.push_back(elements[n]);
    }
    *out = decl;
    return kOk;
}

// Swaps the object a slot holds, where either may be null. The new one is referenced before the
// old one is released, since both can be the same object and its count could otherwise reach zero
// on the way.
template <class T>
static void Hold(T*& slot, T* object) {
    if (object)
        object->AddRef();
    if (slot)
        slot->Release();
    slot = object;
}

// Null is accepted and empties the slot; PrepareDraw then refuses every draw until a declaration
// is set.
Result GLDevice::SetVertexDeclaration(VertexDeclaration* decl) {
    Hold(decl_, static_cast<GLDecl*>(decl));
    return kOk;
}

// Offset and stride are taken as they come. Whether they fit the buffer depends on the vertices a
// draw reads, so BindVertices checks them then.
Result GLDevice::SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) {
    if (stream >= kStreams)
        return kErrInvalidCall;
    Hold(streams_[stream], static_cast<GLVertexBuffer*>(buffer));
    streamOffset_[stream] = offset;
    streamStride_[stream] = stride;
    return kOk;
}

// Kept as given: flag bits at the top and, in the low 30 bits, the instance count or divisor that
// the draw takes out.
Result GLDevice::SetStreamSourceFreq(uint32_t stream, uint32_t setting) {
    if (stream >= kStreams)
        return kErrInvalidCall;
    streamFreq_[stream] = setting;
    return kOk;
}

Result GLDevice::SetIndices(IndexBuffer* buffer) {
    Hold(indices_, static_cast<GLIndexBuffer*>(buffer));
    return kOk;
}

// The object carries just the name. Source and link come at the first draw that needs them, when
// PrepareDraw looks the program up by its key; an unknown name is refused here, before any draw.
Result GLDevice::CreateVertexShader(const char* name, uint32_t, VertexShader** out) {
    *out = nullptr;
    if (!name || !HasProgram(name, false)) {
        GlLog("GL: no vertex program named %s\n", name ? name : "(null)");
        return kErrInvalidCall;
    }
    auto* s = new GLVertexShader();
    s->name = name;
    *out = s;
    return kOk;
}

Result GLDevice::CreatePixelShader(const char* name, uint32_t version, PixelShader** out) {
    *out = nullptr;
    if (!name || !HasProgram(name, true)) {
        GlLog("GL: no pixel program named %s\n", name ? name : "(null)");
        return kErrInvalidCall;
    }
    auto* s = new GLPixelShader();
    s->name = name;
    // Kept for PrepareDraw, which leaves fog to programs of model 3.0 and later.
    s->version = version;
    *out = s;
    return kOk;
}

// Null returns the vertex side to the fixed-function path, since the program key then has an empty
// name.
Result GLDevice::SetVertexShader(VertexShader* shader) {
    Hold(vertexShader_, static_cast<GLVertexShader*>(shader));
    return kOk;
}

// Null does the same for the pixel side, whose colours then come from the texture stage states.
Result GLDevice::SetPixelShader(PixelShader* shader) {
    Hold(pixelShader_, static_cast<GLPixelShader*>(shader));
    return kOk;
}

// Counted in registers of four floats, so 16 bytes each. With 256 registers, first 250 and count
// 10 would end at 260 and is refused whole. The values wait here until PrepareDraw uploads them.
Result GLDevice::SetVertexShaderConstantF(uint32_t first, const float* data, uint32_t count) {
    if (!data || uint64_t(first) + count > kVertexConsts)
        return kErrInvalidCall;
    memcpy(vsConst_ + size_t(first) * 4, data, size_t(count) * 16);
    return kOk;
}

Result GLDevice::SetPixelShaderConstantF(uint32_t first, const float* data, uint32_t count) {
    if (!data || uint64_t(first) + count > kPixelConsts)
        return kErrInvalidCall;
    memcpy(psConst_ + size_t(first) * 4, data, size_t(count) * 16);
    return kOk;
}

Result GLDevice::CreateTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, uint32_t format, uint32_t,
                               Texture** out) {
    *out = nullptr;
    const FormatInfo* f = FindFormat(format);
    // The usage is checked against the format, so a render target is refused at once when its
    // format cannot be drawn to.
    if (!f || w == 0 || h == 0 || w > 16384 || h > 16384 || ((usage & USAGE_RENDERTARGET) && !f->renderTarget))
        return kErrInvalidCall;
    return NewTexture("CreateTexture", GL_TEXTURE_2D, w, h, 1, levels, usage, f, out);
}

Result GLDevice::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t,
                                   Texture** out) {
    *out = nullptr;
    const FormatInfo* f = FindFormat(format);
    if (!f || edge == 0 || edge > 16384 || ((usage & USAGE_RENDERTARGET) && !f->renderTarget))
        return kErrInvalidCall;
    // A cube map's faces are square, so the one edge serves as both width and height.
    return NewTexture("CreateCubeTexture", GL_TEXTURE_CUBE_MAP, edge, edge, 1, levels, usage, f, out);
}

Result GLDevice::CreateVolumeTexture(uint32_t w, uint32_t h, uint32_t d, uint32_t levels, uint32_t usage,
                                     uint32_t format, uint32_t, Texture** out) {
    *out = nullptr;
    const FormatInfo* f = FindFormat(format);
    // Volume textures take neither block-compressed formats nor render-target usage, and have a
    // lower size limit than flat ones.
    if (!f || f->blockBytes || w == 0 || h == 0 || d == 0 || w > 2048 || h > 2048 || d > 2048 ||
        (usage & USAGE_RENDERTARGET))
        return kErrInvalidCall;
    return NewTexture("CreateVolumeTexture", GL_TEXTURE_3D, w, h, d, levels, usage, f, out);
}

// The asked format and sample type are not looked at: the surface is always single-sampled 24-bit
// depth with 8-bit stencil.
Result GLDevice::CreateDepthStencilSurface(uint32_t w, uint32_t h, uint32_t, uint32_t, uint32_t, int32_t,
                                           Surface** out) {
    *out = nullptr;
    if (w == 0 || h == 0 || w > 16384 || h > 16384)
        return kErrInvalidCall;
    MakeCurrent();
    DeviceCall call("CreateDepthStencilSurface", true);
    auto* surface = new GLSurface(w, h, FMT_D24S8, GLSurface::kDepth);
    call.SetObject("renderbuffer", surface->renderbuffer);
    *out = surface;
    return kOk;
}

// The caller gets a reference of its own and must release it. Without a depth surface `out` is
// null and the answer is an error.
Result GLDevice::GetDepthStencilSurface(Surface** out) {
    *out = depthTarget_;
    if (!depthTarget_)
        return kErrNotAvailable;
    depthTarget_->AddRef();
    return kOk;
}

// Null is allowed and takes the depth buffer away. A pair GL refuses leaves the old depth in
// place, through Retarget.
Result GLDevice::SetDepthStencilSurface(Surface* surface) {
    auto* s = static_cast<GLSurface*>(surface);
    if (s && s->kind != GLSurface::kDepth)
        return kErrInvalidCall;
    MakeCurrent();
    DeviceCall call("SetDepthStencilSurface");
    if (s)
        call.SetObject("renderbuffer", s->renderbuffer);
    return Retarget(&depthTarget_, s) ? kOk : kErrInvalidCall;
}

// There is one render target, at index 0. The caller receives a reference and releases it.
Result GLDevice::GetRenderTarget(uint32_t index, Surface** out) {
    *out = nullptr;
    if (index != 0)
        return kErrNotAvailable;
    renderTarget_->AddRef();
    *out = renderTarget_;
    return kOk;
}

Result GLDevice::SetRenderTarget(uint32_t index, Surface* surface) {
    auto* s = static_cast<GLSurface*>(surface);
    // Drawing state belongs to the device's thread: another thread has no context to set it in.
    if (index != 0 || !s || s->kind != GLSurface::kTextureLevel || !OnOwnerThread())
        return kErrInvalidCall;
    MakeCurrent();
    // Has to come before the attachment: a texture from another thread has no GL name to attach
    // until then.
    Ready(s);
    DeviceCall call("SetRenderTarget");
    call.SetObject("texture", s->texture->id);
    // On a refusal this returns with the old target, and its viewport, still in force.
    if (!Retarget(&renderTarget_, s))
        return kErrInvalidCall;
    // A new target brings a viewport covering all of it.
    viewport_ = Viewport{0, 0, s->width, s->height, 0.0f, 1.0f};
    stateDirty_ = true;
    return kOk;
}

Result GLDevice::GetBackBuffer(uint32_t, uint32_t, Surface** out) {
    backBuffer_->AddRef();
    *out = backBuffer_;
    return kOk;
}

// Changes one target slot, colour or depth, and undoes the change when GL rejects the new
// combination.
bool GLDevice::Retarget(GLSurface** slot, GLSurface* surface) {
    GLSurface* previous = *slot;
    // An extra reference for the length of the call: the first Hold may drop the last other one,
    // and the old surface must still be there to go back to.
    if (previous)
        previous->AddRef();
    Hold(*slot, surface);
    bool complete = AttachTargets();
    if (!complete) {
        // The device keeps drawing into what it had.
        Hold(*slot, previous);
        AttachTargets();
    }
    if (previous)
        previous->Release();
    return complete;
}

Result GLDevice::NewTexture(const char* call, GLenum target, uint32_t w, uint32_t h, uint32_t d, uint32_t levels,
                            uint32_t usage, const FormatInfo* f, Texture** out) {
    // Another thread (the object loader's) has no GL context current, and SDL keeps the failed attempt to make
    // ours current there in that thread's memory for good: its texture waits in CPU memory until the device's
    // thread first sets it. A render target (a movie's screen on a loaded object) is drawn into before anything
    // sets it, so the device's thread also makes it at its next BeginScene, or when one of its surfaces is used.
    if (!OnOwnerThread()) {
        // The last argument makes it a deferred texture, which makes no GL call until Realize.
        auto* texture = new GLTexture(target, w, h, d, levels, usage, f, true);
        if (usage & USAGE_RENDERTARGET) {
            // The waiting list holds its own reference, so the texture cannot disappear before the
            // device's thread has dealt with it, even if its owner releases it meanwhile.
            texture->AddRef();
            // The loading thread adds here while the device's thread may be emptying the list in
            // RealizeDeferred.
            std::lock_guard<std::mutex> hold(deferredLock_);
            deferredTargets_.push_back(texture);
        }
        *out = texture;
        return kOk;
    }
    MakeCurrent();
    // Polls at its end, under the name of the public call that came here, so a failed allocation
    // is reported as CreateTexture or CreateCubeTexture and not as this helper.
    DeviceCall made(call, true);
    return MadeTexture(new GLTexture(target, w, h, d, levels, usage, f), &made, out);
}

// Runs on the device's thread with the context already current, as BeginScene arranges.
void GLDevice::RealizeDeferred() {
    std::vector<GLTexture*> made;
    {
        std::lock_guard<std::mutex> hold(deferredLock_);
        // The list is taken over whole under the lock and worked through outside it, so a loading
        // thread does not wait for GL work.
        made.swap(deferredTargets_);
    }
    for (GLTexture* texture : made) {
        texture->Realize();
        texture->Release();  // the last reference when its owner let it go meanwhile: deleted on this thread
    }
}

// Gives a texture made on another thread its GL object before one of its surfaces is used. The
// context must be current. Null, depth and plain surfaces pass through untouched.
void GLDevice::Ready(GLSurface* surface) {
    if (surface && surface->kind == GLSurface::kTextureLevel && surface->texture->deferred())
        surface->texture->Realize();
}

// The last step of making a texture: names it in the reports and, for a render target, tries it
// out on copyFbo_. It owns the new texture until it succeeds, and releases it when it refuses.
Result GLDevice::MadeTexture(GLTexture* texture, DeviceCall* call, Texture** out) {
    call->SetObject("texture", texture->id);
    // A render target that GL cannot draw into is refused at creation rather than drawn into later.
    if (texture->usage() & USAGE_RENDERTARGET) {
        glBindFramebuffer(GL_FRAMEBUFFER, copyFbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, texture->FaceTarget(0), texture->id, 0);
        bool complete = Complete(GL_FRAMEBUFFER);
        // Detached again, so that copyFbo_ does not keep hold of a texture its owner may soon
        // delete.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        if (!complete) {
            texture->Release();
            return kErrInvalidCall;
        }
    }
    *out = texture;
    return kOk;
}

// Binds copyFbo_ to `target` with the surface as its colour and leaves it bound, also on failure,
// so each caller has to bind its own framebuffer again.
bool GLDevice::AttachCopy(GLenum target, GLSurface* s) {
    // The newest picture may still be in the multisampled buffer. This must come before the bind
    // below, because resolving uses copyFbo_ itself and leaves fbo_ bound.
    if (s == backBuffer_)
        ResolveBackBuffer();
    glBindFramebuffer(target, copyFbo_);
    glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, s->texture->FaceTarget(s->face), s->texture->id,
                           GLint(s->level));
    return Complete(target);
}

Result GLDevice::StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                             uint32_t filter) {
    // Only texture levels can be copied on this path. Both rectangles are settled before any GL
    // call, so a refusal here changes nothing.
    auto* from = static_cast<GLSurface*>(source);
    auto* to = static_cast<GLSurface*>(dest);
    Rect sr, dr;
    if (!from || !to || from->kind != GLSurface::kTextureLevel || to->kind != GLSurface::kTextureLevel ||
        !ResolveRect(from, sourceRect, &sr) || !ResolveRect(to, destRect, &dr) || !OnOwnerThread())
        return kErrInvalidCall;
    MakeCurrent();
    Ready(from);
    Ready(to);
    DeviceCall call("StretchRect");
    call.SetObject("texture", to->texture->id);
    // Both surfaces keep the top row first, so the rectangles carry over unmirrored.
    bool complete = AttachCopy(GL_READ_FRAMEBUFFER, from);
    // When the destination is the current single-sampled target, fbo_ already has it attached and
    // serves as it is.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo_);
    GLuint temp = 0;
    // (The multisampled back buffer takes no blit: its texture does.)
    if (to != renderTarget_ || msAttached_) {
        // Any other destination needs a framebuffer of its own for the moment, since copyFbo_ is
        // taken by the source.
        glGenFramebuffers(1, &temp);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, temp);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, to->texture->FaceTarget(to->face),
                               to->texture->id, GLint(to->level));
        complete = complete && Complete(GL_DRAW_FRAMEBUFFER);
    }
    if (!complete) {
        // Deleting the name 0 does nothing, so this also serves when no temporary framebuffer was
        // made.
        glDeleteFramebuffers(1, &temp);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        return kErrInvalidCall;
    }
    // Blits obey the scissor test, so one left on by a draw would cut the copy short.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Rectangles of different sizes make GL scale the picture: only TEXF_POINT picks the nearest
    // pixel, every other filter value smooths.
    glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom, GL_COLOR_BUFFER_BIT,
                      filter == TEXF_POINT ? GL_NEAREST : GL_LINEAR);
    if (temp)
        glDeleteFramebuffers(1, &temp);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    stateDirty_ = true;
    return kOk;
}

// Fills in one of two ways: plain surfaces in CPU memory are written directly, texture levels are
// cleared by GL.
Result GLDevice::ColorFill(Surface* surface, const Rect* rect, uint32_t color) {
    auto* s = static_cast<GLSurface*>(surface);
    Rect r;
    if (!s || !ResolveRect(s, rect, &r))
        return kErrInvalidCall;
    if (s->kind == GLSurface::kSystem) {
        // Plain surfaces of 32-bit formats take the colour word as it is.
        if (s->bytesPerPixel != 4)
            return kErrInvalidCall;
        // Rows follow each other without padding: on a surface 64 wide, pixel x 3, y 2 starts at
        // byte (2 * 64 + 3) * 4 = 524.
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x)
                memcpy(&s->bytes[(size_t(y) * s->width + size_t(x)) * 4], &color, 4);
        return kOk;
    }
    if (s->kind != GLSurface::kTextureLevel || !OnOwnerThread())
        return kErrInvalidCall;
    MakeCurrent();
    Ready(s);
    DeviceCall call("ColorFill");
    call.SetObject("texture", s->texture->id);
    if (!AttachCopy(GL_FRAMEBUFFER, s)) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        return kErrInvalidCall;
    }
    float c[4];
    ColorToFloats(color, c);
    // A clear fills the whole attachment unless the scissor test limits it, so the rectangle is
    // set as the scissor.
    glEnable(GL_SCISSOR_TEST);
    glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(c[0], c[1], c[2], c[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    stateDirty_ = true;
    return kOk;
}

// These surfaces live in CPU memory, so neither the context nor the device's thread is needed.
Result GLDevice::CreateOffscreenPlainSurface(uint32_t w, uint32_t h, uint32_t format, uint32_t, Surface** out) {
    *out = nullptr;
    if (w == 0 || h == 0 || w > 16384 || h > 16384)
        return kErrInvalidCall;
    *out = new GLSurface(w, h, format, GLSurface::kSystem);
    return kOk;
}

// Reads a render target back into a plain surface of exactly its size; there is no scaling and no
// partial copy.
Result GLDevice::GetRenderTargetData(Surface* renderTarget, Surface* dest) {
    auto* from = static_cast<GLSurface*>(renderTarget);
    auto* to = static_cast<GLSurface*>(dest);
    if (!from || !to || from->kind != GLSurface::kTextureLevel || to->kind != GLSurface::kSystem ||
        from->width != to->width || from->height != to->height)
        return kErrInvalidCall;
    const FormatInfo* f = FindFormat(to->format);
    // GL writes as many bytes per pixel as the format has, straight into the surface's memory, so
    // the two sizes must agree.
    if (!f || f->blockBytes || f->bytes != to->bytesPerPixel || !OnOwnerThread())
        return kErrInvalidCall;
    MakeCurrent();
    Ready(from);
    DeviceCall call("GetRenderTargetData");
    call.SetObject("texture", from->texture->id);
    if (!AttachCopy(GL_READ_FRAMEBUFFER, from)) {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        return kErrInvalidCall;
    }
    // GL pads rows to four bytes by default, but the surface's rows are tightly packed; with
    // 2-byte pixels and an odd width the padding would shift each following row.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL's first row is the top one here, because targets are stored top row first, so the picture
    // needs no turning over. `layout` and `type` have the driver convert to the destination's
    // format.
    glReadPixels(0, 0, GLsizei(to->width), GLsizei(to->height), f->layout, f->type, to->bytes.data());
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    return kOk;
}

// Reads the copy PresentTo keeps, so it fails until the device has presented to its own window at
// least once.
Result GLDevice::GetFrontBufferData(uint32_t, Surface* dest) {
    auto* to = static_cast<GLSurface*>(dest);
    if (!to || to->kind != GLSurface::kSystem || to->bytesPerPixel != 4 || !frontTexture_)
        return kErrInvalidCall;
    MakeCurrent();
    DeviceCall call("GetFrontBufferData");
    // Read into a buffer of its own first, since the picture and the destination can differ in
    // size and position.
    std::vector<uint8_t> picture(size_t(frontWidth_) * frontHeight_ * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, frontFbo_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GLsizei(frontWidth_), GLsizei(frontHeight_), GL_BGRA, GL_UNSIGNED_BYTE, picture.data());
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    // Windowed, the surface stands for the desktop and the picture sits at the window's client origin.
    int ox = 0, oy = 0;
    if (params_.windowed)
        SDL_GetWindowPosition(window_, &ox, &oy);
    for (uint32_t y = 0; y < frontHeight_; ++y) {
        // Signed and 64 bits wide, because a window can sit partly off the screen: with its top at
        // -20, rows 0 to 19 fall outside and are skipped.
        const int64_t ty = int64_t(oy) + y;
        if (ty < 0 || ty >= int64_t(to->height))
            continue;
        for (uint32_t x = 0; x < frontWidth_; ++x) {
            const int64_t tx = int64_t(ox) + x;
            if (tx < 0 || tx >= int64_t(to->width))
                continue;
            uint8_t* p = &to->bytes[(size_t(ty) * to->width + size_t(tx)) * 4];
            memcpy(p, &picture[(size_t(y) * frontWidth_ + x) * 4], 4);
            // The kept picture's alpha is whatever was drawn, while a screen is opaque.
            p[3] = 0xFF;
        }
    }
    return kOk;
}

Result GLDevice::SetCursorProperties(uint32_t hotX, uint32_t hotY, Surface* image) {
    // The cursor image comes from a 32-bit plain surface; the window system draws it.
    auto* s = static_cast<GLSurface*>(image);
    if (!s || s->kind != GLSurface::kSystem || s->bytesPerPixel != 4 || hotX >= s->width || hotY >= s->height)
        return kErrInvalidCall;
    // SDL wraps the surface's bytes here without copying them; the wrapper is needed just until
    // the cursor has been made from it.
    SDL_Surface* pixels = SDL_CreateRGBSurfaceWithFormatFrom(s->bytes.data(), int(s->width), int(s->height), 32,
                                                             int(s->width * 4), SDL_PIXELFORMAT_ARGB8888);
    SDL_Cursor* cursor = pixels ? SDL_CreateColorCursor(pixels, int(hotX), int(hotY)) : nullptr;
    // SDL accepts null here, so the failed case needs no test.
    SDL_FreeSurface(pixels);
    if (!cursor)
        return kErrInvalidCall;
    // The new pointer is shown before the old one is freed, so the old is not in use at that
    // moment. On the failure above, the old cursor simply stays.
    SDL_SetCursor(cursor);
    if (cursor_)
        SDL_FreeCursor(cursor_);
    cursor_ = cursor;
    return kOk;
}

// The window system moves the pointer image with the mouse.
void GLDevice::SetCursorPosition(int32_t, int32_t, uint32_t) {}

// Returns whether the pointer was shown before the call, as this device last set it.
int32_t GLDevice::ShowCursor(int32_t show) {
    int32_t was = cursorShown_;
    cursorShown_ = show != 0;
    SDL_ShowCursor(cursorShown_ ? SDL_ENABLE : SDL_DISABLE);
    return was;
}

Result GLDevice::EvictManagedResources() {
    return kOk;
}

// Occlusion is the one kind of query offered; callers have to manage with a refusal of all others.
Result GLDevice::CreateQuery(uint32_t type, Query** out) {
    *out = nullptr;
    if (type != QUERYTYPE_OCCLUSION)
        return kErrNotAvailable;
    MakeCurrent();
    DeviceCall call("CreateQuery", true);
    *out = new GLQuery();
    return kOk;
}

// Takes a copy of every render, stage and sampler state, whichever kind of block was asked for.
Result GLDevice::CreateStateBlock(uint32_t, StateBlock** out) {
    auto* block = new GLStateBlock(this);
    for (uint32_t i = 0; i < rs_.size(); ++i)
        block->renderStates[i] = rs_[i];
    // Stage and sampler states are taken from 1 up, leaving out entry 0, whereas render states are
    // taken from 0.
    for (uint32_t s = 0; s < kStages; ++s)
        for (uint32_t i = 1; i < tss_[s].size(); ++i)
            block->stageStates[s << 8 | i] = tss_[s][i];
    for (uint32_t s = 0; s < kSamplers; ++s)
        for (uint32_t i = 1; i < samp_[s].size(); ++i)
            block->samplerStates[s << 8 | i] = samp_[s][i];
    *out = block;
    return kOk;
}

// Starts collecting: from now on the setters write into this block through Record as well. One
// recording at a time; a second start is refused and leaves the first running.
Result GLDevice::BeginStateBlock() {
    if (recording_)
        return kErrInvalidCall;
    recording_ = new GLStateBlock(this);
    return kOk;
}

// Hands the recorded block, with its one reference, to the caller. Without a recording `out` is
// null and the call fails.
Result GLDevice::EndStateBlock(StateBlock** out) {
    *out = recording_;
    recording_ = nullptr;
    return *out ? kOk : kErrInvalidCall;
}

// A further window that shows the device's back buffer when presented; the device must outlive it.
class GLSwapChain : public Counted<SwapChain> {
public:
    GLSwapChain(GLDevice* device, SDL_Window* window) : device_(device), window_(window) {}
    // Shows the whole back buffer across the whole window. It goes through the device's PresentTo,
    // which brings the context back to the device's window.
    Result Present() override { return device_->PresentTo(window_, nullptr, nullptr); }

private:
    GLDevice* device_;
    SDL_Window* window_;
};

Result GLDevice::CreateAdditionalSwapChain(PresentParameters* params, SwapChain** out) {
    *out = nullptr;
    SDL_Window* window = params ? ResolveWindow(params->deviceWindow) : nullptr;
    // Only windows made for OpenGL can take the device's context.
    if (!window || !(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL))
        return kErrNotAvailable;
    *out = new GLSwapChain(this, window);
    return kOk;
}

// ---- Draws

void GLDevice::ApplyStates() {
    // Brings GL in line with the stored render states. PrepareDraw calls it when stateDirty_ is
    // set, so any code that changes these GL settings directly has to raise that flag afterwards.
    glViewport(GLint(viewport_.x), GLint(viewport_.y), GLsizei(viewport_.width), GLsizei(viewport_.height));
    glDepthRange(viewport_.minZ, viewport_.maxZ);
    // Without a depth surface the test is off whatever the state says. GL then writes no depth
    // either.
    bool depth = rs_[RS_ZENABLE] != ZB_FALSE && depthTarget_;
    depth ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    glDepthFunc(Compare(rs_[RS_ZFUNC]));
    glDepthMask(rs_[RS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    if (rs_[RS_ALPHABLENDENABLE]) {
        glEnable(GL_BLEND);
        uint32_t src = rs_[RS_SRCBLEND], dst = rs_[RS_DESTBLEND];
        // The "both" factors set the destination from the source.
        if (src == 12 || src == 13) {
            // So 12 blends as source alpha against its inverse, and 13 the other way round,
            // whatever destination factor was set.
            dst = src == 12 ? BLEND_INVSRCALPHA : BLEND_SRCALPHA;
            src = src == 12 ? BLEND_SRCALPHA : BLEND_INVSRCALPHA;
        }
        // Alpha follows the colour factors and operation unless it is given its own; the pair
        // worked out just above carries over too.
        uint32_t srcA = src, dstA = dst, opA = rs_[RS_BLENDOP];
        if (rs_[RS_SEPARATEALPHABLENDENABLE]) {
            srcA = rs_[RS_SRCBLENDALPHA];
            dstA = rs_[RS_DESTBLENDALPHA];
            opA = rs_[RS_BLENDOPALPHA];
        }
        glBlendFuncSeparate(BlendFactor(src), BlendFactor(dst), BlendFactor(srcA), BlendFactor(dstA));
        uint32_t op = rs_[RS_BLENDOP];
        glBlendEquationSeparate(op < std::size(kBlendOps) ? kBlendOps[op] : GL_FUNC_ADD,
                                opA < std::size(kBlendOps) ? kBlendOps[opA] : GL_FUNC_ADD);
        float f[4];
        ColorToFloats(rs_[RS_BLENDFACTOR], f);
        glBlendColor(f[0], f[1], f[2], f[3]);
    } else {
        glDisable(GL_BLEND);
    }
    uint32_t cw = rs_[RS_COLORWRITEENABLE];
    // Bits 0 to 3 stand for red, green, blue and alpha: 0xF writes all of them, 0x7 keeps the
    // target's alpha.
    glColorMask(cw & 1, (cw >> 1) & 1, (cw >> 2) & 1, (cw >> 3) & 1);
    // Stored top row first, window y runs down like the device's, so a clockwise triangle on screen has positive
    // area in GL's terms: GL's counter-clockwise is the device's clockwise.
    uint32_t cull = rs_[RS_CULLMODE];
    if (cull == CULL_CW || cull == CULL_CCW) {
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        // With GL's front being the device's clockwise, culling the device's counter-clockwise
        // triangles means dropping GL's back faces.
        glCullFace(cull == CULL_CCW ? GL_BACK : GL_FRONT);
    } else {
        glDisable(GL_CULL_FACE);
    }
    glPolygonMode(GL_FRONT_AND_BACK, rs_[RS_FILLMODE] == FILL_WIREFRAME ? GL_LINE
                                     : rs_[RS_FILLMODE] == 1            ? GL_POINT
                                                                        : GL_FILL);
    if (rs_[RS_STENCILENABLE] && depthTarget_) {
        glEnable(GL_STENCIL_TEST);
        // The stencil buffer has 8 bits, so the reference and both masks are cut to their low
        // byte.
        GLint ref = GLint(rs_[RS_STENCILREF] & 0xFF);
        GLuint mask = rs_[RS_STENCILMASK] & 0xFF;
        glStencilFuncSeparate(GL_FRONT, Compare(rs_[RS_STENCILFUNC]), ref, mask);
        glStencilOpSeparate(GL_FRONT, StencilOp(rs_[RS_STENCILFAIL]), StencilOp(rs_[RS_STENCILZFAIL]),
                            StencilOp(rs_[RS_STENCILPASS]));
        // The device's counter-clockwise triangles are GL's back faces. In two-sided mode they use
        // their own states; otherwise both faces are given the same ones.
        bool two = rs_[RS_TWOSIDEDSTENCILMODE] != 0;
        glStencilFuncSeparate(GL_BACK, Compare(rs_[two ? RS_CCW_STENCILFUNC : RS_STENCILFUNC]), ref, mask);
        glStencilOpSeparate(GL_BACK, StencilOp(rs_[two ? RS_CCW_STENCILFAIL : RS_STENCILFAIL]),
                            StencilOp(rs_[two ? RS_CCW_STENCILZFAIL : RS_STENCILZFAIL]),
                            StencilOp(rs_[two ? RS_CCW_STENCILPASS : RS_STENCILPASS]));
        glStencilMask(rs_[RS_STENCILWRITEMASK] & 0xFF);
    } else {
        glDisable(GL_STENCIL_TEST);
    }
    if (rs_[RS_SCISSORTESTENABLE]) {
        // Without a rectangle call in this interface the scissor rectangle is the device's default: the target.
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, GLsizei(renderTarget_->width), GLsizei(renderTarget_->height));
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    float slope = AsFloat(rs_[RS_SLOPESCALEDEPTHBIAS]), bias = AsFloat(rs_[RS_DEPTHBIAS]);
    if (slope != 0.0f || bias != 0.0f) {
        // The device's bias is in depth units; GL's in steps of the 24-bit buffer.
        glEnable(GL_POLYGON_OFFSET_FILL);
        glEnable(GL_POLYGON_OFFSET_LINE);
        // 16777215 is 2^24 - 1, the number of steps in the depth buffer: a bias of 0.0001 becomes
        // about 1678 steps.
        glPolygonOffset(slope, bias * 16777215.0f);
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_POLYGON_OFFSET_LINE);
    }
    stateDirty_ = false;
}

// Uploads one sampler's states to its GL sampler object. It also depends on flatSamplers_, which
// is why PrepareDraw marks all samplers when that changes.
void GLDevice::ApplySampler(uint32_t s) {
    GLuint id = samplers_[s];
    const auto& v = samp_[s];
    // An addressing mode outside the table repeats the texture.
    auto address = [](uint32_t a) { return a < std::size(kAddress) ? kAddress[a] : GL_REPEAT; };
    glSamplerParameteri(id, GL_TEXTURE_WRAP_S, GLint(address(v[SAMP_ADDRESSU])));
    glSamplerParameteri(id, GL_TEXTURE_WRAP_T, GLint(address(v[SAMP_ADDRESSV])));
    glSamplerParameteri(id, GL_TEXTURE_WRAP_R, GLint(address(v[SAMP_ADDRESSW])));
    // Anything from linear upwards counts as linear, so an anisotropic filter still smooths on
    // drivers where the anisotropy itself is not set.
    bool minLinear = v[SAMP_MINFILTER] >= TEXF_LINEAR;
    // GL has one setting for both minifying and mip choice. Without a mip filter this plain value
    // stays and the smaller levels are not used.
    GLenum minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
    if (v[SAMP_MIPFILTER] == TEXF_POINT)
        minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (v[SAMP_MIPFILTER] >= TEXF_LINEAR)
        minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(id, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
    glSamplerParameteri(id, GL_TEXTURE_MAG_FILTER, v[SAMP_MAGFILTER] >= TEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    // Without the extension GL does not know this parameter, and setting it would be an error.
    if (anisotropic_) {
        const bool wanted = v[SAMP_MINFILTER] == TEXF_ANISOTROPIC || v[SAMP_MAGFILTER] == TEXF_ANISOTROPIC;
        // Held between 1 and 16, so 0 becomes 1 and 32 becomes 16. A sampler that did not ask for
        // it, or a draw of pre-transformed vertices, gets 1, which switches it off.
        const float aniso = wanted && !flatSamplers_ ? float(std::clamp(v[SAMP_MAXANISOTROPY], 1u, 16u)) : 1.0f;
        glSamplerParameterf(id, GL_TEXTURE_MAX_ANISOTROPY_EXT, aniso);
    }
    float border[4];
    ColorToFloats(v[SAMP_BORDERCOLOR], border);
    glSamplerParameterfv(id, GL_TEXTURE_BORDER_COLOR, border);
    glSamplerParameterf(id, GL_TEXTURE_LOD_BIAS, AsFloat(v[SAMP_MIPMAPLODBIAS]));
    // The most detailed level allowed.
    glSamplerParameterf(id, GL_TEXTURE_MIN_LOD, float(v[SAMP_MAXMIPLEVEL]));
}

// Points the attributes at the streams the declaration names and notes in `key` what the shader
// needs to know of them. It answers false when a stream is missing or too short, and the draw is
// then refused before GL reads anything.
bool GLDevice::BindVertices(ProgramKey* key, uint64_t lastVertex, uint32_t instances) {
    // The one vertex array object still has the previous draw's arrays switched on; an input this
    // declaration lacks must fall back to the constants below.
    for (GLuint i = 0; i < kAttrTex0 + kStages; ++i)
        glDisableVertexAttribArray(i);
    // Absent inputs read these: white diffuse, black specular with an unfogged alpha.
    glVertexAttrib4f(kAttrColor0, 1, 1, 1, 1);
    glVertexAttrib4f(kAttrColor1, 0, 0, 0, 1);
    glVertexAttrib3f(kAttrNormal, 0, 0, 1);
    for (const VertexElement& e : decl_->elements) {
        GLuint location;
        if (e.usage == DECLUSAGE_POSITION || e.usage == DECLUSAGE_POSITIONT) {
            // Just the first position is used; a further one is skipped and does not fail the
            // draw.
            if (e.usageIndex != 0)
                continue;
            location = kAttrPosition;
            key->positionT = e.usage == DECLUSAGE_POSITIONT;
        } else if (e.usage == DECLUSAGE_NORMAL && e.usageIndex == 0) {
            location = kAttrNormal;
            key->hasNormal = true;
        } else if (e.usage == DECLUSAGE_COLOR && e.usageIndex < 2) {
            location = kAttrColor0 + e.usageIndex;
        } else if (e.usage == DECLUSAGE_TEXCOORD && e.usageIndex < kStages) {
            location = kAttrTex0 + e.usageIndex;
            const ElementType& t = kElementTypes[e.type];
            // The program is built for the number of coordinates the vertices really have, so it
            // becomes part of the key.
            key->texCoordSize[e.usageIndex] = uint8_t(t.size == GL_BGRA ? 4 : t.size);
        } else {
            continue;
        }
        // A declaration may name a stream nobody has set, and the draw cannot go on without its
        // data.
        if (e.stream >= kStreams || !streams_[e.stream])
            return false;
        const ElementType& t = kElementTypes[e.type];
        GLVertexBuffer* vb = streams_[e.stream];
        uint64_t stride = streamStride_[e.stream], base = streamOffset_[e.stream];
        // A stream of per-instance data advances once every `divisor` instances.
        uint32_t divisor = 0;
        // For example, last vertex 99 with stride 32 and a 12-byte element at offset 12 needs 99 *
        // 32 + 24 = 3192 bytes in the buffer.
        uint64_t last = lastVertex;
        if (streamFreq_[e.stream] & STREAMSOURCE_INSTANCEDATA) {
            // The flags sit in the top two bits and the divisor below them. 0 is raised to 1,
            // since GL takes a divisor of 0 to mean ordinary per-vertex data.
            divisor = std::max(1u, streamFreq_[e.stream] & 0x3FFFFFFFu);
            // Rounds up and counts from zero: 10 instances with a divisor of 4 read elements 0, 1
            // and 2, so the last one is 2.
            last = (uint64_t(instances) + divisor - 1) / divisor - 1;
        }
        // Every vertex (or instance) the draw reads must lie inside the buffer.
        if (base + last * stride + e.offset + t.bytes > vb->bytes.size())
            return false;
        // A buffer made on another thread gets its GL object here; vb->id must not be used before
        // this.
        vb->Realize();
        glBindBuffer(GL_ARRAY_BUFFER, vb->id);
        glEnableVertexAttribArray(location);
        // Set for ordinary streams too, as 0, because the vertex array object remembers the
        // divisor of an earlier instanced draw.
        glVertexAttribDivisor(location, divisor);
        // With a buffer bound, GL takes the pointer argument as a byte offset into it. It also
        // remembers that buffer per attribute, so the next element may bind another.
        glVertexAttribPointer(location, t.size, t.type, t.normalized, GLsizei(stride),
                              reinterpret_cast<const void*>(uintptr_t(base + e.offset)));
    }
    return true;
}

// Everything a draw needs apart from the draw itself: streams, program, states, uniforms and
// textures. `lastVertex` is the highest vertex the draw reads. On false the caller must not draw.
bool GLDevice::PrepareDraw(uint64_t lastVertex, uint32_t instances) {
    if (!decl_)
        return false;
    MakeCurrent();
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    // The draw to come changes the multisampled picture, so the back buffer's texture is out of
    // date from now on.
    msDirty_ = msDirty_ || msAttached_;
    glBindVertexArray(vao_);
    ProgramKey key;
    if (!BindVertices(&key, lastVertex, instances))
        return false;
    // The key gathers the settings that change the shader's text. Plain values such as colours,
    // matrices and constants go in as uniforms further down, so changing them needs no new
    // program.
    for (int s = 0; s < kStages; ++s) {
        key.colorOp[s] = tss_[s][TSS_COLOROP];
        key.colorArg[s][0] = tss_[s][TSS_COLORARG0];
        key.colorArg[s][1] = tss_[s][TSS_COLORARG1];
        key.colorArg[s][2] = tss_[s][TSS_COLORARG2];
        key.alphaOp[s] = tss_[s][TSS_ALPHAOP];
        key.alphaArg[s][0] = tss_[s][TSS_ALPHAARG0];
        key.alphaArg[s][1] = tss_[s][TSS_ALPHAARG1];
        key.alphaArg[s][2] = tss_[s][TSS_ALPHAARG2];
        key.resultArg[s] = tss_[s][TSS_RESULTARG];
        key.texCoordIndex[s] = tss_[s][TSS_TEXCOORDINDEX];
        key.texTransform[s] = tss_[s][TSS_TEXTURETRANSFORMFLAGS];
        // The shader's sampler type must match the kind of texture bound, flat, cube or volume; 0
        // says that the stage has none.
        key.samplerTarget[s] = textures_[s] ? textures_[s]->target_ : 0;
    }
    // Vertex fog goes before table fog when both are set.
    uint32_t fogMode = rs_[RS_FOGVERTEXMODE] ? rs_[RS_FOGVERTEXMODE] : rs_[RS_FOGTABLEMODE];
    // With no fog mode, fog still applies to pre-transformed vertices and to vertex programs,
    // which can bring their own fog value.
    key.fog = rs_[RS_FOGENABLE] && (fogMode != FOG_NONE || key.positionT || vertexShader_);
    // Programs of pixel model 3.0 do their own fog.
    if (pixelShader_ && (pixelShader_->version & 0xFFFF) >= 0x0300)
        key.fog = false;
    key.specular = rs_[RS_SPECULARENABLE] != 0;
    // Pre-transformed vertices are not clipped by user planes.
    key.clipMask = key.positionT ? 0 : uint8_t(rs_[RS_CLIPPLANEENABLE] & 0x3F);
    key.alphaTest = rs_[RS_ALPHATESTENABLE] != 0;
    key.alphaFunc = rs_[RS_ALPHAFUNC];
    if (vertexShader_)
        key.vertexProgram = vertexShader_->name;
    if (pixelShader_)
        key.pixelProgram = pixelShader_->name;
    // Consecutive draws mostly share their settings, so the last program is kept and the lookup
    // skipped. A changed generation number forces a new lookup even when the key is the same.
    if (!lastProgram_ || !(key == lastKey_) || lastGeneration_ != ProgramGeneration()) {
        lastProgram_ = GetProgram(*programs_, key);
        lastKey_ = key;
        lastGeneration_ = ProgramGeneration();
    }
    const LinkedProgram* p = lastProgram_;
    // No program could be had for this key. lastProgram_ stays null, so the next draw asks again.
    if (!p)
        return false;
    if (stateDirty_)
        ApplyStates();
    glUseProgram(p->program);
    // A location below 0 means that the linked program has no such uniform, and the work for it is
    // skipped; the same test guards each uniform below.
    if (p->world >= 0)
        glUniformMatrix4fv(p->world, 1, GL_FALSE, transforms_[0].data());
    if (p->view >= 0)
        glUniformMatrix4fv(p->view, 1, GL_FALSE, transforms_[1].data());
    if (p->proj >= 0)
        glUniformMatrix4fv(p->proj, 1, GL_FALSE, transforms_[2].data());
    // The texture matrices lie one behind the other from slot 3 on, so one call uploads all
    // stages.
    if (p->texMatrix >= 0)
        glUniformMatrix4fv(p->texMatrix, kStages, GL_FALSE, transforms_[3].data());
    if (p->viewportRect >= 0)
        glUniform4f(p->viewportRect, float(viewport_.x), float(viewport_.y), float(viewport_.width),
                    float(viewport_.height));
    // Clip space is 2 wide, so one pixel of a 640-wide viewport is 2 / 640 and half a pixel is 1 /
    // 640.
    if (p->halfPixel >= 0)
        glUniform2f(p->halfPixel, 1.0f / float(viewport_.width), 1.0f / float(viewport_.height));
    float c[4];
    if (p->tfactor >= 0) {
        ColorToFloats(rs_[RS_TEXTUREFACTOR], c);
        glUniform4fv(p->tfactor, 1, c);
    }
    if (p->clipPlanes >= 0)
        glUniform4fv(p->clipPlanes, 6, clipPlanes_[0]);
    // Each clip distance is switched on or off for this draw, so planes from an earlier draw do
    // not go on cutting.
    for (int i = 0; i < 6; ++i)
        (key.clipMask & (1 << i)) ? glEnable(GL_CLIP_DISTANCE0 + i) : glDisable(GL_CLIP_DISTANCE0 + i);
    if (p->stageConstant >= 0) {
        float constants[kStages * 4];
        for (int s = 0; s < kStages; ++s)
            ColorToFloats(tss_[s][TSS_CONSTANT], constants + s * 4);
        glUniform4fv(p->stageConstant, kStages, constants);
    }
    if (p->fogColor >= 0) {
        ColorToFloats(rs_[RS_FOGCOLOR], c);
        glUniform4fv(p->fogColor, 1, c);
    }
    if (p->fogRange >= 0) {
        // The first value is the density for modes 1 and 2 and the start distance otherwise. The
        // third tells the shader which formula to use: the mode itself, or 3 for the linear one,
        // also when no mode is set.
        bool exp = fogMode == 1 || fogMode == 2;
        glUniform3f(p->fogRange, exp ? AsFloat(rs_[RS_FOGDENSITY]) : AsFloat(rs_[RS_FOGSTART]), AsFloat(rs_[RS_FOGEND]),
                    exp ? float(fogMode) : 3.0f);
    }
    // The reference goes over as 0 to 255 and is not scaled to the unit range.
    if (p->alphaRef >= 0)
        glUniform1f(p->alphaRef, float(rs_[RS_ALPHAREF] & 0xFF));
    if (p->vsConst >= 0)
        glUniform4fv(p->vsConst, kVertexConsts, vsConst_);
    if (p->psConst >= 0)
        glUniform4fv(p->psConst, kPixelConsts, psConst_);
    // Pre-transformed geometry lies flat on the screen, where anisotropic filtering has no slant to make up for; and
    // some drivers' anisotropic filter spreads a texel over its neighbours even at one texel per pixel, which would
    // thicken alpha-tested glyphs and soften every 2D picture. Such draws sample with the plain filter.
    if (key.positionT != flatSamplers_) {
        flatSamplers_ = key.positionT;
        // The anisotropy of all samplers depends on the flag, so each has to be uploaded again
        // when it turns.
        samplerDirty_ = 0xFF;
    }
    // Textures are bound on each draw, while sampler parameters are uploaded only when marked. An
    // empty stage gets texture 0, so that nothing is left over on its flat target.
    for (uint32_t s = 0; s < kStages; ++s) {
        if (samplerDirty_ & (1u << s))
            ApplySampler(s);
        glActiveTexture(GL_TEXTURE0 + s);
        if (textures_[s])
            glBindTexture(textures_[s]->target_, textures_[s]->id);
        else
            glBindTexture(GL_TEXTURE_2D, 0);
        glBindSampler(s, samplers_[s]);
    }
    samplerDirty_ = 0;
    return true;
}

// The last vertex read is start + n - 1: two listed triangles from vertex 4 read 6 vertices, up to
// vertex 9. An empty draw is refused, which also keeps that sum from going below the start.
Result GLDevice::DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) {
    uint32_t n = VerticesOf(type, primitiveCount);
    if (type < PT_POINTLIST || type > PT_TRIANGLEFAN || n == 0)
        return kErrInvalidCall;
    // Opened without polling, since reading the error flags after each draw would be slow;
    // EndScene and Present read them for the whole frame.
    DeviceCall call("DrawPrimitive");
    if (!PrepareDraw(uint64_t(startVertex) + n - 1, 1))
        return kErrInvalidCall;
    glDrawArrays(kPrimitives[type], GLint(startVertex), GLsizei(n));
    return kOk;
}

Result GLDevice::DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t, uint32_t, uint32_t startIndex,
                                      uint32_t primitiveCount) {
    uint32_t n = VerticesOf(type, primitiveCount);
    if (type < PT_POINTLIST || type > PT_TRIANGLEFAN || n == 0 || !indices_)
        return kErrInvalidCall;
    uint32_t size = indices_->indexSize;
    // In 64 bits so that it cannot wrap: 12 indices of 2 bytes from index 6 need (6 + 12) * 2 = 36
    // bytes.
    if ((uint64_t(startIndex) + n) * size > indices_->bytes.size())
        return kErrInvalidCall;
    // The vertex range is taken from the indices themselves, so no index can reach past the vertex buffers.
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    // Reads the CPU copy of the buffer, so the GPU need not be asked and waited for. The cost
    // grows with the number of indices.
    const uint8_t* at = indices_->bytes.data() + size_t(startIndex) * size;
    for (uint32_t i = 0; i < n; ++i, at += size) {
        // Put together byte by byte, low byte first, so neither alignment nor the machine's byte
        // order matters.
        uint32_t index = at[0] | uint32_t(at[1]) << 8;
        if (size == 4)
            index |= uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
        // The base may be negative: index 3 with base -4 is vertex -1, and the draw is refused
        // below because `lo` is less than 0.
        lo = std::min(lo, int64_t(index) + baseVertex);
        hi = std::max(hi, int64_t(index) + baseVertex);
    }
    // Stream 0 marked as indexed geometry repeats the draw for its instance count.
    uint32_t instances = 1;
    if (streamFreq_[0] & STREAMSOURCE_INDEXEDDATA)
        instances = std::max(1u, streamFreq_[0] & 0x3FFFFFFFu);
    DeviceCall call("DrawIndexedPrimitive");
    if (lo < 0 || !PrepareDraw(uint64_t(hi), instances))
        return kErrInvalidCall;
    // After PrepareDraw on purpose: that made the context current and bound the vertex array
    // object, which is what remembers the index buffer bound here.
    indices_->Realize();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_->id);
    // GL adds the base vertex itself, so the indices are used unchanged. The start is given in
    // bytes: index 6 of a 16-bit buffer is offset 12.
    glDrawElementsInstancedBaseVertex(kPrimitives[type], GLsizei(n), size == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                      reinterpret_cast<const void*>(uintptr_t(startIndex) * size), GLsizei(instances),
                                      baseVertex);
    return kOk;
}

}  // namespace gfx::gl
