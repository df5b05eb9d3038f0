// The collection programs, the depth program and the instancing program on a real OpenGL context (offscreen): each
// draws with chosen registers and textures and the read-back colour is compared with its formula worked on the CPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/gfx/tests/gl_test_util.h"

namespace {

using namespace gltest;
using namespace gfx;

// The collection batch's vertex (64 bytes).
struct CollVertex {
    float x, y, z, nx, ny, nz, u, v, u2, v2, tx, ty, tz, bx, by, bz;
};

uint32_t Word(double r, double g, double b) {
    auto byte = [](double v) { return uint32_t(std::lround(Sat(v) * 255.0)); };
    return 0xFF000000u | byte(r) << 16 | byte(g) << 8 | byte(b);
}
double Channel(uint32_t argb, int shift) {
    return ((argb >> shift) & 0xFF) / 255.0;
}

class GLCollectionProgramTest : public GLDeviceTest {
protected:
    void SetUp() override {
        GLDeviceTest::SetUp();
        const VertexElement elements[] = {{0, 0, DECLTYPE_FLOAT3, 0, DECLUSAGE_POSITION, 0},
                                          {0, 12, DECLTYPE_FLOAT3, 0, DECLUSAGE_NORMAL, 0},
                                          {0, 24, DECLTYPE_FLOAT2, 0, DECLUSAGE_TEXCOORD, 0},
                                          {0, 32, DECLTYPE_FLOAT2, 0, DECLUSAGE_TEXCOORD, 1},
                                          {0, 40, DECLTYPE_FLOAT3, 0, DECLUSAGE_TEXCOORD, 2},
                                          {0, 52, DECLTYPE_FLOAT3, 0, DECLUSAGE_TEXCOORD, 3},
                                          kDeclEnd};
        ASSERT_EQ(device_->CreateVertexDeclaration(elements, &decl_), kOk);
        ASSERT_EQ(device_->CreateVertexBuffer(sizeof(CollVertex) * 4, 0, POOL_MANAGED, &quadVb_), kOk);
        for (uint32_t s = 0; s < 8; ++s) {
            device_->SetSamplerState(s, SAMP_MINFILTER, TEXF_POINT);
            device_->SetSamplerState(s, SAMP_MAGFILTER, TEXF_POINT);
        }
        // Clip rows: x and y through, depth 0.5; the 3x3 rows identity.
        V(0, 1, 0, 0, 0);
        V(1, 0, 1, 0, 0);
        V(2, 0, 0, 0, 0.5f);
        V(3, 0, 0, 0, 1);
        V(9, 1, 0, 0, 0);
        V(10, 0, 1, 0, 0);
        V(11, 0, 0, 1, 0);
    }
    void TearDown() override {
        device_->SetVertexShader(nullptr);
        device_->SetPixelShader(nullptr);
        device_->SetStreamSourceFreq(0, 1);
        device_->SetStreamSourceFreq(1, 1);
        device_->SetStreamSource(1, nullptr, 0, 0);
        for (uint32_t s = 0; s < 8; ++s)
            device_->SetTexture(s, nullptr);
        device_->SetRenderState(RS_FOGENABLE, 0);
        device_->SetRenderState(RS_ALPHABLENDENABLE, 0);
        for (Object* o : objects_)
            o->Release();
        quadVb_->Release();
        decl_->Release();
    }
    void V(int r, float x, float y, float z, float w) { vs_[r][0] = x, vs_[r][1] = y, vs_[r][2] = z, vs_[r][3] = w; }
    void P(int r, float x, float y, float z, float w) { ps_[r][0] = x, ps_[r][1] = y, ps_[r][2] = z, ps_[r][3] = w; }

    Texture* OneTexel(uint32_t argb) {
        Texture* t = nullptr;
        EXPECT_EQ(device_->CreateTexture(1, 1, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &t), kOk);
        LockedRect r{};
        EXPECT_EQ(t->LockRect(0, 0, &r, 0), kOk);
        memcpy(r.bits, &argb, 4);
        t->UnlockRect(0, 0);
        objects_.push_back(t);
        return t;
    }
    void Programs(const char* vsName, const char* psName) {
        VertexShader* vs = nullptr;
        PixelShader* ps = nullptr;
        ASSERT_EQ(device_->CreateVertexShader(vsName, VertexShaderVersion(1, 1), &vs), kOk) << vsName;
        objects_.push_back(vs);
        if (psName) {
            ASSERT_EQ(device_->CreatePixelShader(psName, PixelShaderVersion(2, 0), &ps), kOk) << psName;
            objects_.push_back(ps);
        }
        device_->SetVertexShader(vs);
        device_->SetPixelShader(ps);
        ASSERT_EQ(device_->SetVertexShaderConstantF(0, &vs_[0][0], 24), kOk);
        ASSERT_EQ(device_->SetPixelShaderConstantF(0, &ps_[0][0], 8), kOk);
    }
    // The full-target quad with one vertex template (positions and uv set per corner).
    void DrawQuad(CollVertex v) {
        CollVertex quad[4];
        const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        for (int i = 0; i < 4; ++i) {
            quad[i] = v;
            quad[i].x = corners[i][0];
            quad[i].y = corners[i][1];
        }
        void* data = nullptr;
        ASSERT_EQ(quadVb_->Lock(0, 0, &data, 0), kOk);
        memcpy(data, quad, sizeof quad);
        quadVb_->Unlock();
        device_->SetVertexDeclaration(decl_);
        device_->SetStreamSource(0, quadVb_, 0, sizeof(CollVertex));
        ASSERT_EQ(device_->DrawPrimitive(PT_TRIANGLESTRIP, 0, 2), kOk);
    }
    void ModulateStage() {
        device_->SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
        device_->SetTextureStageState(0, TSS_COLORARG1, TA_TEXTURE);
        device_->SetTextureStageState(0, TSS_COLORARG2, TA_DIFFUSE);
        device_->SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
        device_->SetTextureStageState(0, TSS_ALPHAARG1, TA_TEXTURE);
        device_->SetTextureStageState(0, TSS_ALPHAARG2, TA_DIFFUSE);
        device_->SetTextureStageState(1, TSS_COLOROP, TOP_DISABLE);
        device_->SetTextureStageState(1, TSS_ALPHAOP, TOP_DISABLE);
    }

    float vs_[24][4] = {};
    float ps_[8][4] = {};
    VertexDeclaration* decl_ = nullptr;
    VertexBuffer* quadVb_ = nullptr;
    std::vector<Object*> objects_;
};

// Plain collection lighting: (max(0, N.c6) + max(0, N.c5)) x c14 through texture x diffuse, the shade as alpha and
// the fog factor of the clip depth by c4.
TEST_F(GLCollectionProgramTest, PlainLightsFadesAndFogsByItsFormula) {
    const uint32_t texel = 0xFFC08040u;
    device_->SetTexture(0, OneTexel(texel));
    ModulateStage();
    const double n[3] = {0, 0.6, 0.8}, sun[3] = {0, 0, 0.8}, view[3] = {0, 0.5, 0};
    V(5, float(sun[0]), float(sun[1]), float(sun[2]), 0);
    V(6, float(view[0]), float(view[1]), float(view[2]), 0);
    V(14, 0.9f, 0.5f, 0.25f, 0.8f);
    const double light = std::max(0.0, n[1] * view[1]) + std::max(0.0, n[2] * sun[2]);
    struct Case {
        float shade;
        bool fog;
    } cases[] = {{1.0f, false}, {0.5f, false}, {1.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shade " << c.shade << " fog " << c.fog);
        // Over white, blended by alpha: what shows is colour x a + (1 - a).
        ASSERT_EQ(device_->Clear(CLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0), kOk);
        device_->SetRenderState(RS_ALPHABLENDENABLE, 1);
        device_->SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
        device_->SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
        // Fog from 0.25 to 0.75: the clip depth 0.5 is half fogged, towards blue.
        V(4, c.fog ? 0.25f : 0, c.fog ? 0.75f : 0, c.fog ? 0.5f : 0, 1);
        device_->SetRenderState(RS_FOGENABLE, c.fog ? 1 : 0);
        device_->SetRenderState(RS_FOGCOLOR, 0xFF0000FFu);
        Programs("vs_coll_plain", nullptr);
        DrawQuad({0, 0, 0, float(n[0]), float(n[1]), float(n[2]), 0, 0, c.shade, 0, 0, 0, 1, 0, 1, 0});
        const double alpha = Sat(c.shade * 0.8) * Channel(texel, 24);
        const double fog = c.fog ? 0.5 : 1.0;
        double rgb[3];
        const double diffuse[3] = {Sat(light * 0.9), Sat(light * 0.5), Sat(light * 0.25)};
        const double fogColour[3] = {0, 0, 1};
        for (int k = 0; k < 3; ++k) {
            const double lit = Channel(texel, 16 - 8 * k) * diffuse[k];
            const double fogged = fogColour[k] + (lit - fogColour[k]) * fog;
            rgb[k] = fogged * alpha + (1 - alpha);
        }
        EXPECT_TRUE(NearRgb(Pixel(8, 8), Word(rgb[0], rgb[1], rgb[2])));
    }
}

TEST_F(GLCollectionProgramTest, TwoTextureLightsTheNormalMapInTheTangentFrame) {
    const uint32_t base = 0xFF80C040u, normalMap = 0xFFC0A0E0u;
    device_->SetTexture(0, OneTexel(base));
    device_->SetTexture(1, OneTexel(normalMap));
    V(5, 0.3f, 0.4f, 0.5f, 0);
    P(0, 0.2f, 0.1f, 0.3f, 1);  // light colour
    P(1, 0.9f, 0.8f, 0.7f, 0);  // collection colour
    const double tangent[3] = {0, 1, 0}, binormal[3] = {1, 0, 0}, normal[3] = {0, 0, 1}, c5[3] = {0.3, 0.4, 0.5};
    Programs("vs_coll_two", "ps_coll_two");
    DrawQuad({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0});
    auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const double l[3] = {dot(c5, tangent), dot(c5, binormal), dot(c5, normal)};
    const double n[3] = {2 * (Channel(normalMap, 16) - 0.5), 2 * (Channel(normalMap, 8) - 0.5),
                         2 * (Channel(normalMap, 0) - 0.5)};
    const double d = std::max(0.0, dot(n, l));
    const double tint[3] = {0.9, 0.8, 0.7}, light[3] = {0.2, 0.1, 0.3};
    double rgb[3];
    for (int k = 0; k < 3; ++k) {
        const double b = Channel(base, 16 - 8 * k);
        rgb[k] = b * d * tint[k] + b * light[k];
    }
    EXPECT_TRUE(NearRgb(Pixel(8, 8), Word(rgb[0], rgb[1], rgb[2])));
}

TEST_F(GLCollectionProgramTest, DepthPassWritesPositionDotC18InEveryChannel) {
    // Position (x, y, 0.5): the depth is 0.25 x + 0.2 z + 0.3, so it grows from left to right.
    V(18, 0.25f, 0, 0.2f, 0.3f);
    Programs("vs_coll_depth", "ps_depth");
    DrawQuad({0, 0, 0.5f, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0});
    for (uint32_t px : {1u, 8u, 14u}) {
        // The device's pixel centres lie on whole coordinates: pixel px sits at clip x = 2 px / size - 1.
        const double x = 2.0 * px / kSize - 1;
        const double depth = 0.25 * x + 0.2 * 0.5 + 0.3;
        EXPECT_TRUE(NearRgb(Pixel(px, 8), Word(depth, depth, depth))) << px;
    }
}

// Sixteen copies of a small quad, each placed by its own matrix on stream 1, lit by the base formula with its
// normal turned by the matrix.
TEST_F(GLCollectionProgramTest, InstancedDrawsEachCopyWhereItsMatrixSays) {
    struct ModelVertex {
        float x, y, z, nx, ny, nz, u, v;
    };
    const VertexElement elements[] = {
        {0, 0, DECLTYPE_FLOAT3, 0, DECLUSAGE_POSITION, 0},  {0, 12, DECLTYPE_FLOAT3, 0, DECLUSAGE_NORMAL, 0},
        {0, 24, DECLTYPE_FLOAT2, 0, DECLUSAGE_TEXCOORD, 0}, {1, 0, DECLTYPE_FLOAT4, 0, DECLUSAGE_TEXCOORD, 1},
        {1, 16, DECLTYPE_FLOAT4, 0, DECLUSAGE_TEXCOORD, 2}, {1, 32, DECLTYPE_FLOAT4, 0, DECLUSAGE_TEXCOORD, 3},
        {1, 48, DECLTYPE_FLOAT4, 0, DECLUSAGE_TEXCOORD, 4}, kDeclEnd};
    VertexDeclaration* decl = nullptr;
    ASSERT_EQ(device_->CreateVertexDeclaration(elements, &decl), kOk);
    objects_.push_back(decl);
    // A quad of 1/8 of the target's width (in clip units 0.25) with its corner at the origin, normal (0, 0, 1).
    const ModelVertex quad[4] = {{0, 0, 0, 0, 0, 1, 0, 0},
                                 {0.25f, 0, 0, 0, 0, 1, 1, 0},
                                 {0, 0.25f, 0, 0, 0, 1, 0, 1},
                                 {0.25f, 0.25f, 0, 0, 0, 1, 1, 1}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    // Instance k on a 4 x 4 grid of 0.5 steps from (-1, -1); odd ones turned half-way about x (and moved up by the
    // quad's height, so they cover the same pixels), so their normal faces away from the light and only the
    // self-illumination stays.
    float matrices[16][16];
    for (int k = 0; k < 16; ++k) {
        const float sign = (k % 2) ? -1.0f : 1.0f;
        const float tx = -1.0f + 0.5f * float(k % 4), ty = -1.0f + 0.5f * float(k / 4) + ((k % 2) ? 0.25f : 0.0f);
        const float m[16] = {1, 0, 0, tx, 0, sign, 0, ty, 0, 0, sign, 0, 0, 0, 0, 1};
        memcpy(matrices[k], m, sizeof m);
    }
    VertexBuffer *meshVb = nullptr, *instanceVb = nullptr;
    IndexBuffer* ib = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(sizeof quad, 0, POOL_MANAGED, &meshVb), kOk);
    ASSERT_EQ(device_->CreateVertexBuffer(sizeof matrices, 0, POOL_MANAGED, &instanceVb), kOk);
    ASSERT_EQ(device_->CreateIndexBuffer(sizeof indices, 0, FMT_INDEX16, POOL_MANAGED, &ib), kOk);
    objects_.insert(objects_.end(), {meshVb, instanceVb, ib});
    void* data = nullptr;
    ASSERT_EQ(meshVb->Lock(0, 0, &data, 0), kOk);
    memcpy(data, quad, sizeof quad);
    meshVb->Unlock();
    ASSERT_EQ(instanceVb->Lock(0, 0, &data, 0), kOk);
    memcpy(data, matrices, sizeof matrices);
    instanceVb->Unlock();
    ASSERT_EQ(ib->Lock(0, 0, &data, 0), kOk);
    memcpy(data, indices, sizeof indices);
    ib->Unlock();
    device_->SetTexture(0, OneTexel(0xFFFFFFFFu));
    ModulateStage();
    std::memset(vs_, 0, sizeof vs_);
    V(1, 1, 0, 0, 0), V(2, 0, 1, 0, 0), V(3, 0, 0, 0, 0.5f), V(4, 0, 0, 0, 1);  // projection
    V(5, 1, 0, 0, 0), V(6, 0, 1, 0, 0), V(7, 0, 0, 1, 0), V(8, 0, 0, 0, 1);     // view
    V(9, 0, 0, 1, 0);                                                           // sun
    V(12, 0.1f, 0.1f, 0.1f, 1);                                                 // self-illumination
    V(13, 0.6f, 0.4f, 0.2f, 1);                                                 // diffuse
    VertexShader* vs = nullptr;
    ASSERT_EQ(device_->CreateVertexShader("vs_instanced", VertexShaderVersion(2, 0), &vs), kOk);
    objects_.push_back(vs);
    device_->SetVertexShader(vs);
    device_->SetPixelShader(nullptr);
    ASSERT_EQ(device_->SetVertexShaderConstantF(0, &vs_[0][0], 24), kOk);
    device_->SetVertexDeclaration(decl);
    device_->SetStreamSource(0, meshVb, 0, sizeof(ModelVertex));
    device_->SetStreamSource(1, instanceVb, 0, 64);
    device_->SetStreamSourceFreq(0, STREAMSOURCE_INDEXEDDATA | 16);
    device_->SetStreamSourceFreq(1, STREAMSOURCE_INSTANCEDATA | 1);
    device_->SetIndices(ib);
    ASSERT_EQ(device_->DrawIndexedPrimitive(PT_TRIANGLELIST, 0, 0, 4, 0, 2), kOk);
    const std::vector<uint32_t> pixels = ReadBack();
    const uint32_t lit = Word(0.7, 0.5, 0.3), dark = Word(0.1, 0.1, 0.1);
    // Each cell of 4 x 4 pixels has its copy in the lower-left 2 x 2 corner (rows count down from the top).
    for (int k = 0; k < 16; ++k) {
        const int column = 4 * (k % 4), row = 14 - 4 * (k / 4);
        SCOPED_TRACE(k);
        EXPECT_TRUE(NearRgb(pixels[size_t(row * int(kSize) + column)], (k % 2) ? dark : lit));
        EXPECT_TRUE(NearRgb(pixels[size_t(row * int(kSize) + column + 2)], 0xFF000000u));
    }
}

}  // namespace
