// The OpenGL backend's device object (shared by the device and factory sources of the backend).
#pragma once

#include <SDL2/SDL.h>

#include <array>
#include <map>
#include <mutex>
#include <thread>

#include "platform/gfx/gfx.h"
#include "platform/gfx/gl/gl_local.h"
#include "platform/gfx/gl/gl_resources.h"

namespace gfx::gl {

class DeviceCall;
class GLStateBlock;

// One device per GL context. It draws into a framebuffer of its own (the back buffer is a texture, stored top row
// first like the device's surfaces) and Present copies that to the window through the gamma ramp. Main thread only.
class GLDevice : public Counted<Device> {
public:
    // Takes ownership of the context (and of the window when ownWindow).
    GLDevice(SDL_Window* window, bool ownWindow, SDL_GLContext context, const PresentParameters& params);
    ~GLDevice() override;

    Result TestCooperativeLevel() override;
    Result Reset(PresentParameters* params) override;
    Result Present(const Rect* source, const Rect* dest, intptr_t window) override;
    Result BeginScene() override;
    Result EndScene() override;
    Result Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) override;
    Result SetRenderState(uint32_t state, uint32_t value) override;
    Result SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) override;
    Result SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) override;
    Result SetTexture(uint32_t stage, Texture* texture) override;
    Result SetTransform(uint32_t type, const float matrix[16]) override;
    Result SetViewport(const Viewport& viewport) override;
    Result SetClipPlane(uint32_t index, const float plane[4]) override;
    Result SetSoftwareVertexProcessing(int32_t) override { return kOk; }
    void SetGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp& ramp) override;
    void GetGammaRamp(uint32_t swapChain, GammaRamp* ramp) override;
    Result CreateVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t pool, VertexBuffer** out) override;
    Result CreateIndexBuffer(uint32_t bytes, uint32_t usage, uint32_t format, uint32_t pool,
                             IndexBuffer** out) override;
    Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** out) override;
    Result SetVertexDeclaration(VertexDeclaration* decl) override;
    Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) override;
    Result SetStreamSourceFreq(uint32_t stream, uint32_t setting) override;
    Result SetIndices(IndexBuffer* buffer) override;
    Result DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) override;
    Result DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                                uint32_t startIndex, uint32_t primitiveCount) override;
    Result CreateVertexShader(const char* name, uint32_t version, VertexShader** out) override;
    Result CreatePixelShader(const char* name, uint32_t version, PixelShader** out) override;
    Result SetVertexShader(VertexShader* shader) override;
    Result SetPixelShader(PixelShader* shader) override;
    Result SetVertexShaderConstantF(uint32_t first, const float* data, uint32_t count) override;
    Result SetPixelShaderConstantF(uint32_t first, const float* data, uint32_t count) override;
    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                         uint32_t pool, Texture** out) override;
    Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                             Texture** out) override;
    Result CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                               uint32_t format, uint32_t pool, Texture** out) override;
    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                     uint32_t quality, int32_t discard, Surface** out) override;
    Result GetDepthStencilSurface(Surface** out) override;
    Result SetDepthStencilSurface(Surface* surface) override;
    Result GetRenderTarget(uint32_t index, Surface** out) override;
    Result SetRenderTarget(uint32_t index, Surface* surface) override;
    Result GetBackBuffer(uint32_t swapChain, uint32_t index, Surface** out) override;
    Result StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                       uint32_t filter) override;
    Result ColorFill(Surface* surface, const Rect* rect, uint32_t color) override;
    Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t pool,
                                       Surface** out) override;
    Result GetRenderTargetData(Surface* renderTarget, Surface* dest) override;
    Result GetFrontBufferData(uint32_t swapChain, Surface* dest) override;
    Result SetCursorProperties(uint32_t hotX, uint32_t hotY, Surface* image) override;
    void SetCursorPosition(int32_t x, int32_t y, uint32_t flags) override;
    int32_t ShowCursor(int32_t show) override;
    Result EvictManagedResources() override;
    Result CreateQuery(uint32_t type, Query** out) override;
    Result CreateStateBlock(uint32_t type, StateBlock** out) override;
    Result BeginStateBlock() override;
    Result EndStateBlock(StateBlock** out) override;
    Result CreateAdditionalSwapChain(PresentParameters* params, SwapChain** out) override;

    // Shows the back buffer (or its source rectangle) in the window (or its destination rectangle) through the
    // gamma ramp and swaps that window's buffers. A source rectangle outside the back buffer is refused.
    Result PresentTo(SDL_Window* window, const Rect* source, const Rect* dest);

    static constexpr int kSamplers = kStages;
    static constexpr int kStreams = 4;

    // The wanted states, read by state blocks.
    std::array<uint32_t, 256> rs_{};
    std::array<std::array<uint32_t, 33>, kStages> tss_{};
    std::array<std::array<uint32_t, 14>, kSamplers> samp_{};

private:
    void MakeCurrent();
    // The creations and attachments below answer false (with a line logged once) when GL cannot draw into the
    // framebuffer they make.
    bool CreateBackBuffer();
    void ReleaseTargets();
    // Multisampling (the present parameters' non-maskable type, quality q giving q + 1 samples): the back buffer is
    // drawn in multisampled colour and depth renderbuffers and resolved into its texture before anything reads it.
    // Without the renderbuffers (the driver refused them) the back buffer is single-sampled.
    void CreateMultisampleBuffers(uint32_t w, uint32_t h, const FormatInfo* format);
    void ReleaseMultisampleBuffers();
    void ResolveBackBuffer();
    bool AttachTargets();
    bool AttachCopy(GLenum target, GLSurface* surface);
    bool Complete(GLenum target);
    // Puts the surface in the target slot; an incomplete framebuffer puts the previous one back.
    bool Retarget(GLSurface** slot, GLSurface* surface);
    // Makes a texture of a create call (deferred when called off the device's thread).
    Result NewTexture(const char* call, GLenum target, uint32_t w, uint32_t h, uint32_t d, uint32_t levels,
                      uint32_t usage, const FormatInfo* f, Texture** out);
    // On the device's thread: creates the GL textures of the render targets made on other threads since the last
    // call (BeginScene), and the one texture of a surface about to be used (nothing when it exists already).
    void RealizeDeferred();
    void Ready(GLSurface* surface);
    bool OnOwnerThread() const { return std::this_thread::get_id() == owner_; }
    // Hands out a new texture, refusing a render target that cannot be drawn into.
    Result MadeTexture(GLTexture* texture, DeviceCall* call, Texture** out);
    // The GL objects the device is drawing with, for error reports.
    static std::string Describe(const void* device);
    void ResetStates();
    void UploadGamma();
    void ApplyStates();
    void ApplySampler(uint32_t sampler);
    bool BindVertices(ProgramKey* key, uint64_t lastVertex, uint32_t instances);
    bool PrepareDraw(uint64_t lastVertex, uint32_t instances);
    void Record(std::map<uint32_t, uint32_t> GLStateBlock::*table, uint32_t key, uint32_t value);

    SDL_Window* window_;
    bool ownWindow_;
    SDL_GLContext context_;
    std::thread::id owner_ = std::this_thread::get_id();  // the thread that made the device and draws with it
    PresentParameters params_;
    std::mutex deferredLock_;
    std::vector<GLTexture*> deferredTargets_;  // one reference each, taken by the creating thread
    GLuint vao_ = 0, fbo_ = 0, copyFbo_ = 0, presentProgram_ = 0, rampTexture_ = 0;
    GLuint samplers_[kSamplers] = {};
    bool anisotropic_ = false;
    bool debugOutput_ = false;  // the context reports GL errors as they happen
    GLSurface* backBuffer_ = nullptr;
    GLSurface* autoDepth_ = nullptr;
    GLSurface* renderTarget_ = nullptr;
    GLSurface* depthTarget_ = nullptr;
    // The multisampled back buffer: its framebuffer (colour and the automatic depth attached for good), the sample
    // count (0: none), whether the device's framebuffer draws into it and whether it holds draws not yet resolved.
    GLuint msFbo_ = 0, msColour_ = 0, msDepth_ = 0;
    GLsizei samples_ = 0;
    bool msAttached_ = false, msDirty_ = false;
    Viewport viewport_{};
    GammaRamp gamma_{};
    std::array<std::array<float, 16>, 3 + kStages> transforms_{};  // world, view, projection, texture 0..7
    float clipPlanes_[6][4] = {};
    GLTexture* textures_[kStages] = {};
    GLDecl* decl_ = nullptr;
    GLVertexBuffer* streams_[kStreams] = {};
    uint32_t streamOffset_[kStreams] = {}, streamStride_[kStreams] = {}, streamFreq_[kStreams] = {};
    GLIndexBuffer* indices_ = nullptr;
    GLVertexShader* vertexShader_ = nullptr;
    GLPixelShader* pixelShader_ = nullptr;
    float vsConst_[kVertexConsts * 4] = {};
    float psConst_[kPixelConsts * 4] = {};
    GLStateBlock* recording_ = nullptr;
    std::unique_ptr<ProgramCache> programs_ = std::make_unique<ProgramCache>();
    ProgramKey lastKey_;  // the key of the last draw and its program, reused while the state stays
    const LinkedProgram* lastProgram_ = nullptr;
    uint32_t lastGeneration_ = ~0u;
    bool stateDirty_ = true;
    uint32_t samplerDirty_ = 0xFF;
    bool flatSamplers_ = false;  // the samplers are set for pre-transformed (screen) geometry: no anisotropy
    int32_t cursorShown_ = 1;
    SDL_Cursor* cursor_ = nullptr;  // the image set as pointer, owned
    // A copy of the back buffer taken at each present to the device's own window: the front buffer's picture.
    GLuint frontTexture_ = 0, frontFbo_ = 0;
    uint32_t frontWidth_ = 0, frontHeight_ = 0;
};

}  // namespace gfx::gl
