// The OpenGL backend against the recording backend and its own pixels: one call sequence answered alike on both,
// stencil, and generated texture coordinates through a texture transform.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>

#include <array>

#include "platform/gfx/record/record_backend.h"
#include "platform/gfx/tests/gl_test_util.h"

namespace gltest {
namespace {

// A frame as the layer issues it; the answer of every call is collected.
std::vector<Result> RunFrame(Device* d) {
    // Answers are compared by position, so both backends must run the same calls in the same
    // order. A failing answer is collected like any other and does not end the frame.
    std::vector<Result> out;
    // The offsets follow the TVertex layout: four position floats fill bytes 0 to 15, the packed
    // colour 16 to 19, and the two texture coordinates start at 20.
    const VertexElement elements[] = {{0, 0, DECLTYPE_FLOAT4, 0, DECLUSAGE_POSITIONT, 0},
                                      {0, 16, DECLTYPE_D3DCOLOR, 0, DECLUSAGE_COLOR, 0},
                                      {0, 20, DECLTYPE_FLOAT2, 0, DECLUSAGE_TEXCOORD, 0},
                                      kDeclEnd};
    VertexDeclaration* decl = nullptr;
    VertexBuffer* vb = nullptr;
    IndexBuffer* ib = nullptr;
    Texture* tex = nullptr;
    out.push_back(d->CreateVertexDeclaration(elements, &decl));
    out.push_back(d->CreateVertexBuffer(sizeof(TVertex) * 4, USAGE_WRITEONLY, POOL_MANAGED, &vb));
    // Twelve bytes hold exactly the six 16-bit indices copied in below.
    out.push_back(d->CreateIndexBuffer(12, USAGE_WRITEONLY, FMT_INDEX16, POOL_MANAGED, &ib));
    out.push_back(d->CreateTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &tex));
    void* data = nullptr;
    out.push_back(vb->Lock(0, 0, &data, 0));
    // Top-left, top-right, bottom-left, bottom-right: this order works directly as a strip, and
    // the index list 0 1 2, 2 1 3 builds the same two triangles. One set of vertices therefore
    // serves both draws.
    TVertex v[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 0},
                    {4, 0, 0.5f, 1, 0xFFFFFFFFu, 1, 0},
                    {0, 4, 0.5f, 1, 0xFFFFFFFFu, 0, 1},
                    {4, 4, 0.5f, 1, 0xFFFFFFFFu, 1, 1}};
    memcpy(data, v, sizeof v);
    out.push_back(vb->Unlock());
    out.push_back(ib->Lock(0, 0, &data, 0));
    const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    memcpy(data, idx, sizeof idx);
    out.push_back(ib->Unlock());
    // Four vertices take far less than 1000 bytes. Which error comes back is not stated here, only
    // that both backends must give the same one. No Unlock follows, because the lock is expected
    // to be refused.
    out.push_back(vb->Lock(0, 1000, &data, 0));  // past the end
    LockedRect r;
    // Nothing is written to the texture. The frame's pixels are never examined, so only the
    // answers of the lock and unlock matter.
    out.push_back(tex->LockRect(0, 0, &r, 0));
    out.push_back(tex->UnlockRect(0, 0));
    out.push_back(d->BeginScene());
    out.push_back(d->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0));
    out.push_back(d->SetRenderState(RS_ALPHABLENDENABLE, 1));
    out.push_back(d->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA));
    out.push_back(d->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE));
    out.push_back(d->SetSamplerState(0, SAMP_MINFILTER, TEXF_LINEAR));
    out.push_back(d->SetTexture(0, tex));
    out.push_back(d->SetVertexDeclaration(decl));
    out.push_back(d->SetStreamSource(0, vb, 0, sizeof(TVertex)));
    out.push_back(d->SetIndices(ib));
    out.push_back(d->DrawPrimitive(PT_TRIANGLESTRIP, 0, 2));
    out.push_back(d->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 4, 0, 2));
    out.push_back(d->SetTexture(0, nullptr));
    out.push_back(d->EndScene());
    out.push_back(d->Present(nullptr, nullptr, 0));
    out.push_back(d->TestCooperativeLevel());
    // The bindings are dropped before the objects are released, so the device is not left pointing
    // at this frame's buffers. These answers are not part of the comparison.
    d->SetIndices(nullptr);
    d->SetStreamSource(0, nullptr, 0, 0);
    d->SetVertexDeclaration(nullptr);
    for (Object* o : std::initializer_list<Object*>{tex, ib, vb, decl})
        if (o)
            o->Release();
    return out;
}

// Runs the same frame on a 32-bit recording device and on the fixture's OpenGL device. The
// recording backend supplies the expected list, so a mismatch at index n points to the nth
// collected call in RunFrame.
TEST_F(GLDeviceTest, FrameAnswersLikeTheRecordingBackend) {
    record::Reset();
    Factory* recordFactory = record::CreateFactory(32);
    ASSERT_NE(recordFactory, nullptr);
    PresentParameters p = Params();
    Device* recorded = nullptr;
    ASSERT_EQ(recordFactory->CreateDevice(0, DEVTYPE_HAL, 0, 0, &p, &recorded), kOk);
    std::vector<Result> expected = RunFrame(recorded);
    std::vector<Result> got = RunFrame(device_);
    EXPECT_EQ(got, expected);
    recorded->Release();
    recordFactory->Release();
    // This must come after the device and factory are released, when nothing made through the
    // recording backend should remain. A missing Release in RunFrame would show up here.
    EXPECT_EQ(record::LiveObjects(), 0);
}

TEST_F(GLDeviceTest, StencilMasksTheSecondDraw) {
    // The first quad writes 1 where it lands; the second draws only where the stencil equals 1.
    device_->SetRenderState(RS_STENCILENABLE, 1);
    device_->SetRenderState(RS_STENCILFUNC, CMP_ALWAYS);
    device_->SetRenderState(RS_STENCILPASS, 3);  // replace
    device_->SetRenderState(RS_STENCILREF, 1);
    // With colour writes off, the white quad leaves its mark only in the stencil. If the second
    // draw were wrongly rejected everywhere, (2, 2) would stay black rather than turn white.
    device_->SetRenderState(RS_COLORWRITEENABLE, 0);
    ASSERT_EQ(Quad(0, 0, 4, 4, 0xFFFFFFFFu), kOk);
    device_->SetRenderState(RS_COLORWRITEENABLE, 0xF);
    device_->SetRenderState(RS_STENCILFUNC, 3);  // equal
    // Keep leaves the mask as the first quad wrote it while the second draw tests against it.
    device_->SetRenderState(RS_STENCILPASS, STENCILOP_KEEP);
    ASSERT_EQ(Quad(0, 0, 8, 8, 0xFF00FF00u), kOk);
    // (2, 2) lies in both quads, so its stencil value is 1 and green passes. (6, 6) lies only in
    // the larger second quad, so it must keep the black that was there before the test.
    EXPECT_EQ(Pixel(2, 2), 0xFF00FF00u);
    EXPECT_EQ(Pixel(6, 6), 0xFF000000u);
}

TEST_F(GLDeviceTest, CameraSpacePositionThroughTextureTransform) {
    // A 2x2 texture of four colours; camera-space x, y in -1..1 are mapped to u, v by the transform, so the
    // screen shows the texture magnified: each quarter of the target one texel, top-left texel at top-left.
    Texture* t = nullptr;
    ASSERT_EQ(device_->CreateTexture(2, 2, 1, 0, FMT_X8R8G8B8, POOL_MANAGED, &t), kOk);
    LockedRect r;
    ASSERT_EQ(t->LockRect(0, 0, &r, 0), kOk);
    const uint32_t texels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    // The rows are copied separately because the locked pitch may be larger than the 8 bytes that
    // two texels need. The first row is red, green and the second blue, white.
    memcpy(r.bits, texels, 8);
    memcpy(static_cast<uint8_t*>(r.bits) + r.pitch, texels + 2, 8);
    t->UnlockRect(0, 0);
    struct V {
        float x, y, z;
    };
    // Only a position is declared, so the texture coordinates cannot come from the vertices and
    // have to be generated.
    const VertexElement elements[] = {{0, 0, DECLTYPE_FLOAT3, 0, DECLUSAGE_POSITION, 0}, kDeclEnd};
    VertexDeclaration* decl = nullptr;
    ASSERT_EQ(device_->CreateVertexDeclaration(elements, &decl), kOk);
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(sizeof(V) * 4, 0, POOL_MANAGED, &vb), kOk);
    V v[4] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), kOk);
    memcpy(data, v, sizeof v);
    vb->Unlock();
    // Row-vector matrix: u = x / 2 + 1/2, v = -y / 2 + 1/2 (translation in the last row).
    const float m[16] = {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1};
    // The vertex (-1, 1) gets u = -0.5 + 0.5 = 0 and v = -0.5 + 0.5 = 0, the top-left of the
    // texture; (1, -1) gets (1, 1). The negative y factor is needed because y points up in camera
    // space while v runs down the texture.
    ASSERT_EQ(device_->SetTransform(TS_TEXTURE0, m), kOk);
    // The position replaces the stage's input coordinates, the transform then maps it, and two
    // components of the result are used. Selecting the texture argument alone keeps the diffuse
    // colour out of the expected values.
    device_->SetTextureStageState(0, TSS_TEXCOORDINDEX, TCI_CAMERASPACEPOSITION);
    device_->SetTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS, TTFF_COUNT2);
    device_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    device_->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
    device_->SetTexture(0, t);
    device_->SetVertexDeclaration(decl);
    device_->SetStreamSource(0, vb, 0, sizeof(V));
    ASSERT_EQ(device_->DrawPrimitive(PT_TRIANGLESTRIP, 0, 2), kOk);
    std::vector<uint32_t> px = ReadBack();
    // Pixels are indexed as y * kSize + x. On the 16-pixel target, columns 2 and 13 sample near u
    // = 0.16 and 0.84, well away from the texel border at 0.5; the rows work the same way.
    EXPECT_EQ(px[2 * kSize + 2], 0xFFFF0000u);
    EXPECT_EQ(px[2 * kSize + 13], 0xFF00FF00u);
    EXPECT_EQ(px[13 * kSize + 2], 0xFF0000FFu);
    EXPECT_EQ(px[13 * kSize + 13], 0xFFFFFFFFu);
    device_->SetTexture(0, nullptr);
    device_->SetStreamSource(0, nullptr, 0, 0);
    for (Object* o : std::initializer_list<Object*>{vb, decl, t})
        o->Release();
}

TEST_F(GLDeviceTest, StateBlockRestoresCapturedStates) {
    // The cull mode set between Begin and End is what the block must hold. The test does not
    // depend on whether recording also changes the device, since CULL_NONE is set explicitly
    // before the first draw.
    ASSERT_EQ(device_->BeginStateBlock(), kOk);
    device_->SetRenderState(RS_CULLMODE, CULL_CW);
    StateBlock* block = nullptr;
    ASSERT_EQ(device_->EndStateBlock(&block), kOk);
    device_->SetRenderState(RS_CULLMODE, CULL_NONE);
    // With y running down the screen, (0, 0), (8, 0), (0, 8) is a clockwise triangle, and (1, 1)
    // lies well inside it.
    TVertex cw[3] = {
        {0, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 0}, {8, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 0}, {0, 8, 0.5f, 1, 0xFFFFFFFFu, 0, 0}};
    ASSERT_EQ(Draw(cw, 3, PT_TRIANGLELIST, 1), kOk);
    EXPECT_EQ(Pixel(1, 1), 0xFFFFFFFFu);
    // Without this clear the white from the first draw would still be at (1, 1), and a correctly
    // culled second draw could not be told from a visible one.
    device_->Clear(CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    ASSERT_EQ(block->Apply(), kOk);  // clockwise culled again
    ASSERT_EQ(Draw(cw, 3, PT_TRIANGLELIST, 1), kOk);
    EXPECT_EQ(Pixel(1, 1), 0xFF000000u);
    block->Release();
}

}  // namespace
}  // namespace gltest

namespace gltest {
namespace {

// World-space quad over the whole target (identity matrices); the plane x >= 0 keeps the right half.
TEST_F(GLDeviceTest, ClipPlaneCutsWorldGeometry) {
    struct V {
        float x, y, z;
    };
    const VertexElement elements[] = {{0, 0, DECLTYPE_FLOAT3, 0, DECLUSAGE_POSITION, 0}, kDeclEnd};
    VertexDeclaration* decl = nullptr;
    ASSERT_EQ(device_->CreateVertexDeclaration(elements, &decl), kOk);
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(sizeof(V) * 4, 0, POOL_MANAGED, &vb), kOk);
    V v[4] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), kOk);
    memcpy(data, v, sizeof v);
    vb->Unlock();
    // A point is kept when 1 * x + 0 * y + 0 * z + 0 >= 0. The enable state below is a bit mask,
    // in which 1 switches on plane 0.
    const float plane[4] = {1, 0, 0, 0};
    ASSERT_EQ(device_->SetClipPlane(0, plane), kOk);
    device_->SetRenderState(RS_CLIPPLANEENABLE, 1);
    device_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    device_->SetTextureStageState(0, TSS_COLORARG1, TA_DIFFUSE);
    device_->SetVertexDeclaration(decl);
    device_->SetStreamSource(0, vb, 0, sizeof(V));
    ASSERT_EQ(device_->DrawPrimitive(PT_TRIANGLESTRIP, 0, 2), kOk);
    // Column 3 is centred near x = -0.56 and is cut away; column 12 is near x = 0.56 and survives.
    // The vertices carry no colour, so the kept half is expected to show diffuse as opaque white.
    EXPECT_EQ(Pixel(3, 8), 0xFF000000u);
    EXPECT_EQ(Pixel(12, 8), 0xFFFFFFFFu);
    device_->SetRenderState(RS_CLIPPLANEENABLE, 0);
    device_->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
    decl->Release();
}

// Stream 0 holds one small quad, stream 1 a screen offset per instance (in the colour-free texture coordinate 1).
TEST_F(GLDeviceTest, InstancedDrawRepeatsGeometryPerInstance) {
    // The program is registered first because CreateVertexShader refers to it by name. It adds the
    // instance offset to the vertex position directly in clip space, so no transform takes part.
    gl::RegisterProgram("test_instanced", false,
                        "vec4 vs_main() {\n"
                        "    v_diffuse = vec4(1.0);\n"
                        "    return vec4(a_position.xy + a_tex1.xy, 0.5, 1.0);\n"
                        "}\n");
    VertexShader* vs = nullptr;
    ASSERT_EQ(device_->CreateVertexShader("test_instanced", VertexShaderVersion(3, 0), &vs), kOk);
    // The second element reads from stream 1 with usage index 1, which reaches the shader as
    // a_tex1. Stream 0 supplies only the corner position.
    const VertexElement elements[] = {
        {0, 0, DECLTYPE_FLOAT2, 0, DECLUSAGE_POSITION, 0}, {1, 0, DECLTYPE_FLOAT2, 0, DECLUSAGE_TEXCOORD, 1}, kDeclEnd};
    VertexDeclaration* decl = nullptr;
    ASSERT_EQ(device_->CreateVertexDeclaration(elements, &decl), kOk);
    // A quad of one eighth of the target in clip units (0.25 wide) at the top-left corner.
    const float quad[8] = {-1, 1, -0.75f, 1, -1, 0.75f, -0.75f, 0.75f};
    // Clip space is 2 units wide over 16 pixels, so an offset of 1 moves the quad 8 pixels and its
    // width of 0.25 covers 2 pixels. Negative y moves it down.
    const float offsets[6] = {0, 0, 1, 0, 1, -1};  // three instances: corner, right by half, right and down
    const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    VertexBuffer* geometry = nullptr;
    VertexBuffer* instances = nullptr;
    IndexBuffer* ib = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(sizeof quad, 0, POOL_MANAGED, &geometry), kOk);
    ASSERT_EQ(device_->CreateVertexBuffer(sizeof offsets, 0, POOL_MANAGED, &instances), kOk);
    ASSERT_EQ(device_->CreateIndexBuffer(sizeof idx, 0, FMT_INDEX16, POOL_MANAGED, &ib), kOk);
    void* data = nullptr;
    geometry->Lock(0, 0, &data, 0);
    memcpy(data, quad, sizeof quad);
    geometry->Unlock();
    instances->Lock(0, 0, &data, 0);
    memcpy(data, offsets, sizeof offsets);
    instances->Unlock();
    ib->Lock(0, 0, &data, 0);
    memcpy(data, idx, sizeof idx);
    ib->Unlock();
    device_->SetVertexShader(vs);
    device_->SetVertexDeclaration(decl);
    device_->SetStreamSource(0, geometry, 0, 8);
    device_->SetStreamSource(1, instances, 0, 8);
    device_->SetIndices(ib);
    // Stream 0 carries the instance count, here 3, and is read again for each instance. Stream 1
    // advances by one 8-byte offset per instance.
    device_->SetStreamSourceFreq(0, STREAMSOURCE_INDEXEDDATA | 3);
    device_->SetStreamSourceFreq(1, STREAMSOURCE_INSTANCEDATA | 1);
    ASSERT_EQ(device_->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 4, 0, 2), kOk);
    // A fourth instance would read past the instance buffer.
    device_->SetStreamSourceFreq(0, STREAMSOURCE_INDEXEDDATA | 4);
    // The instance buffer has 24 bytes, enough for three offsets; a fourth would need bytes 24 to
    // 31. The pixels are read back after this refused call, so the checks below also cover that it
    // drew nothing over them.
    EXPECT_EQ(device_->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 4, 0, 2), kErrInvalidCall);
    // A frequency of 1 is the ordinary setting, which ends instancing on both streams.
    device_->SetStreamSourceFreq(0, 1);
    device_->SetStreamSourceFreq(1, 1);
    std::vector<uint32_t> px = ReadBack();
    EXPECT_EQ(px[0 * kSize + 0], 0xFFFFFFFFu);  // instance 0: pixels 0..1
    EXPECT_EQ(px[1 * kSize + 9], 0xFFFFFFFFu);  // instance 1: pixels 8..9
    EXPECT_EQ(px[9 * kSize + 9], 0xFFFFFFFFu);  // instance 2: 8..9 down by 8
    EXPECT_EQ(px[9 * kSize + 1], 0xFF000000u);  // no instance there
    // Column 4 lies in the gap between instance 0, which ends at column 1, and instance 1, which
    // starts at column 8.
    EXPECT_EQ(px[1 * kSize + 4], 0xFF000000u);
    device_->SetVertexShader(nullptr);
    device_->SetIndices(nullptr);
    device_->SetStreamSource(0, nullptr, 0, 0);
    device_->SetStreamSource(1, nullptr, 0, 0);
    for (Object* o : std::initializer_list<Object*>{ib, instances, geometry, decl, vs})
        o->Release();
}

}  // namespace
}  // namespace gltest

namespace gltest {
namespace {

// The resolver receives nothing but the window word, so the test hands it the window through this
// variable.
SDL_Window* g_extraWindow = nullptr;
// 77 is just the key the test stores in deviceWindow, not a real window handle. Any other word
// resolves to null.
SDL_Window* ResolveExtra(intptr_t word) {
    return word == 77 ? g_extraWindow : nullptr;
}

TEST_F(GLDeviceTest, AdditionalSwapChainNeedsAnOpenGLWindow) {
    PresentParameters p = Params();
    SwapChain* chain = nullptr;
    p.deviceWindow = 77;
    EXPECT_EQ(device_->CreateAdditionalSwapChain(&p, &chain), kErrNotAvailable);  // no resolver
    g_extraWindow = SDL_CreateWindow("extra", 0, 0, 32, 32, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(g_extraWindow, nullptr);
    // The window must exist before the resolver is used, otherwise 77 would still resolve to null.
    gl::SetWindowResolver(ResolveExtra);
    ASSERT_EQ(device_->CreateAdditionalSwapChain(&p, &chain), kOk);
    // This clear goes to the device's own target, not to the new chain. The green is checked again
    // after the chain presents, to show that presenting it leaves that target intact.
    ASSERT_EQ(device_->Clear(CLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), kOk);
    EXPECT_EQ(chain->Present(), kOk);
    // The device still draws into its own target afterwards.
    ASSERT_EQ(Quad(0, 0, 2, 2, 0xFFFF0000u), kOk);
    EXPECT_EQ(Pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(Pixel(5, 5), 0xFF00FF00u);
    // The chain goes first, while the window it presents to still exists. The resolver is then
    // removed before the window is destroyed, so it cannot hand out a dead pointer.
    chain->Release();
    gl::SetWindowResolver(nullptr);
    SDL_DestroyWindow(g_extraWindow);
    g_extraWindow = nullptr;
}

}  // namespace
}  // namespace gltest

namespace gltest {
namespace {

// What the window shows after a present: its framebuffer read back (the offscreen driver keeps it after the swap).
uint32_t WindowPixel(int x, int yFromTop) {
    // Framebuffer 0 is the window's own, as opposed to an offscreen target.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    uint8_t bgra[4] = {};
    // GL counts rows from the bottom, so row 3 from the top of a 16-pixel window is read as row
    // 12.
    glReadPixels(x, int(kSize) - 1 - yFromTop, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The bytes arrive as blue, green, red, alpha and are joined by shifts into 0xAARRGGBB,
    // whatever the byte order of the machine.
    return uint32_t(bgra[0]) | uint32_t(bgra[1]) << 8 | uint32_t(bgra[2]) << 16 | uint32_t(bgra[3]) << 24;
}

TEST_F(GLDeviceTest, PresentAppliesTheGammaRampAndRectangles) {
    GammaRamp inverted{};
    // Multiplying by 257 spreads 0..255 exactly over 0..65535, so entry 0 becomes 65535 and entry
    // 255 becomes 0. Entry 32 becomes 65535 - 8224 = 57311, which is 223 * 257 and so shows as
    // 0xDF.
    for (int i = 0; i < 256; ++i)
        inverted.red[i] = inverted.green[i] = inverted.blue[i] = uint16_t(65535 - i * 257);
    device_->SetGammaRamp(0, 0, inverted);
    ASSERT_EQ(device_->Clear(CLEAR_TARGET, 0xFFFF2000u, 1.0f, 0), kOk);
    ASSERT_EQ(Quad(0, 0, 8, 16, 0xFF0000FFu), kOk);  // left half blue
    ASSERT_EQ(device_->Present(nullptr, nullptr, 0), kOk);
    // The clear colour FF2000 inverts channel by channel to 00DFFF, and blue 0000FF to FFFF00. The
    // mask leaves the window's alpha out of the comparison.
    EXPECT_EQ(WindowPixel(12, 3) & 0xFFFFFF, 0x00DFFFu);  // red 255, green 32 inverted
    EXPECT_EQ(WindowPixel(2, 3) & 0xFFFFFF, 0xFFFF00u);
    // The right half of the back buffer stretched over the whole window.
    Rect right{8, 0, 16, 16};
    ASSERT_EQ(device_->Present(&right, nullptr, 0), kOk);
    // The same window pixel was yellow after the first present and now shows the right half. The
    // value is inverted once, not twice, so the ramp must affect only what is shown and leave the
    // back buffer unchanged.
    EXPECT_EQ(WindowPixel(2, 3) & 0xFFFFFF, 0x00DFFFu);
    // One column past the 16-pixel back buffer is enough for the rectangle to be refused.
    Rect outside{8, 0, 17, 16};
    EXPECT_EQ(device_->Present(&outside, nullptr, 0), kErrInvalidCall);
    GammaRamp identity{};
    for (int i = 0; i < 256; ++i)
        identity.red[i] = identity.green[i] = identity.blue[i] = uint16_t(i * 257);
    device_->SetGammaRamp(0, 0, identity);
}

}  // namespace
}  // namespace gltest

namespace gltest {
namespace {

// A left-handed perspective projection (near 1, far 2) puts a world quad at view depth 4/3 at stored depth
// 2 * (1 - 1 / (4/3)) = 0.5; a pre-transformed quad then passes a LESS test only below that depth. With GL's own
// -w..w range the stored depth would be 0.75 and both probes would pass.
TEST_F(GLDeviceTest, ProjectedDepthFollowsTheZeroToWRange) {
    struct V {
        float x, y, z;
    };
    const VertexElement elements[] = {{0, 0, DECLTYPE_FLOAT3, 0, DECLUSAGE_POSITION, 0}, kDeclEnd};
    VertexDeclaration* decl = nullptr;
    ASSERT_EQ(device_->CreateVertexDeclaration(elements, &decl), kOk);
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(sizeof(V) * 4, 0, POOL_MANAGED, &vb), kOk);
    const float z = 4.0f / 3.0f;
    // The projection divides x and y by w = 4/3, so the corners land at plus and minus 1.5 and the
    // quad covers the whole target.
    V v[4] = {{-2, 2, z}, {2, 2, z}, {-2, -2, z}, {2, -2, z}};
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), kOk);
    memcpy(data, v, sizeof v);
    vb->Unlock();
    const float q = 2.0f;  // far / (far - near)
    // For row vectors, depth becomes 2 * 4/3 - 2 = 2/3, and the 1 at the end of the third row
    // copies view z into w = 4/3. The division then gives 0.5.
    const float proj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, q, 1, 0, 0, -q * 1.0f, 0};
    ASSERT_EQ(device_->SetTransform(TS_PROJECTION, proj), kOk);
    device_->SetRenderState(RS_ZENABLE, ZB_TRUE);
    device_->SetTextureStageState(0, TSS_COLOROP, TOP_SELECTARG1);
    device_->SetTextureStageState(0, TSS_COLORARG1, TA_DIFFUSE);
    device_->SetVertexDeclaration(decl);
    device_->SetStreamSource(0, vb, 0, sizeof(V));
    ASSERT_EQ(device_->DrawPrimitive(PT_TRIANGLESTRIP, 0, 2), kOk);
    // The white centre confirms that the world quad was drawn, without which the depth probes
    // below would prove nothing.
    EXPECT_EQ(Pixel(8, 8), 0xFFFFFFFFu);
    // The probes sit on either side of the stored 0.5: green at 0.45 passes and replaces white,
    // red at 0.55 fails and leaves it. The pair therefore brackets the depth to within 0.05.
    device_->SetRenderState(RS_ZFUNC, 2);  // less
    ASSERT_EQ(Quad(0, 0, 4, 4, 0xFF00FF00u, 0.45f), kOk);
    ASSERT_EQ(Quad(8, 8, 12, 12, 0xFFFF0000u, 0.55f), kOk);
    EXPECT_EQ(Pixel(2, 2), 0xFF00FF00u);
    EXPECT_EQ(Pixel(10, 10), 0xFFFFFFFFu);
    // Puts the projection back to identity. The temporary array lives until the call returns, so
    // its pointer is valid for the whole call.
    device_->SetTransform(TS_PROJECTION, std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}.data());
    device_->SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
    decl->Release();
}

}  // namespace
}  // namespace gltest
