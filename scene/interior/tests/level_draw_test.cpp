// Interior level drawing on the recording device: the walk and its chains, the frustum, the passes, the stages and
// their modifiers, the plain debug view and the dynamic lights.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "models/v3d_model.h"
#include "render/shaders/v3d_shader.h"
#include "render/texture_manager.h"
#include "render/v3d_format.h"
#include "scene/interior/level_local.h"
#include "scene/interior/tests/level_test_support.h"
#include "scene/v3d_frame.h"
#include "scene/visibility/v3d_view.h"
#include "tools/image_builders.h"
#include "tools/model_writer.h"

namespace {

using gfx::record::LogTexts;

// A placement sized for the level, at the identity.
std::unique_ptr<V3DLEVELINST> Place(const V3DLEVEL* level) {
    auto p = std::make_unique<V3DLEVELINST>();
    p->surfaceLinks.assign(level->surfaces.size(), -1);
    p->doorStates.assign(level->doors.size(), V3DDOORSTATE{});
    p->visibleClusters.assign(size_t(level->Count(V3D_LH_CLUSTERS)) + 7, 0);
    return p;
}

// The stages that draw on their own: all but the light stages (which draw only with lights).
int DrawingStages(const V3DLEVELSHADER& shader) {
    int n = 0;
    for (int i = 0; i < shader.stageCount; ++i)
        n += shader.stages[i].tcGen != V3D_TCGEN_LIGHTPASS && shader.stages[i].tcGen != V3D_TCGEN_NORMALLIGHTPASS;
    return n;
}

int CountDraws() {
    return int(LogTexts({"DrawIndexedPrimitive"}).size());
}

class DrawTest : public LevelTest {
protected:
    void SetUp() override {
        LevelTest::SetUp();
        previous_ = std::filesystem::current_path().string();
        ASSERT_EQ(chdir(folder_->path().c_str()), 0);
        V3D_MathInit();  // the sine table the camera's angles read
        camera_ = V3D_CreateCamera();
        ASSERT_NE(camera_, nullptr);
        V3D_SetCameraSize(camera_, 800, 600);
        V3D_SetCameraKind(camera_, 2);  // perspective
        V3D_SetCameraFov(camera_, 900, 900, 1, 1024);
        // Above the floor (z = 0) at x = -3, looking along +x and 45 degrees down.
        Aim(-3, 0.5f, 3, 0, -450);
        V3D_SetLevelWhiteTexture(nullptr);
        // The fixed-function path, as the program starts; the shader-path tests switch it on.
        V3D_DisableLevelShaders();
    }
    void TearDown() override {
        V3D_LevelPlacementCalls() = LevelPlacementCalls{};
        V3D_FreeLevelPrograms();
        V3D_DestroyCamera(camera_);
        // The model programs and shader types the drawing made go with the device: left behind, a later test of the
        // process (a repeated run, another order) would free them on a new one.
        V3D_ShutdownModelDraw();
        V3D_RenderQueueShutdown();
        EXPECT_EQ(chdir(previous_.c_str()), 0);
        LevelTest::TearDown();
    }
    void Aim(float x, float y, float z, int yaw, int pitch) {
        V3D_SetCameraPosition(camera_, x, y, z);
        V3D_SetCameraAnglesI(camera_, yaw, pitch, 0);
        V3D_UpdateCamera(camera_);
    }
    // Loads and sets up the level with scripts given, every shader reference's image written.
    V3DLEVEL* Setup(const levelwriter::Level& l, const std::string& script = "") {
        if (!script.empty())
            Write("scripts/level.shader", script);
        for (const V3DSHADERREF& r : l.shaderRefs)
            Write(std::string(r.name) + ".tga", Tga4());
        if (!Load(l))
            return nullptr;
        V3D_SetupLevelShaders(level_, nullptr, nullptr);
        return level_;
    }
    // The walk alone, as the draw runs it.
    void Walk(V3DLEVELINST* p, const uint8_t* visible = nullptr) {
        float eye[3];
        LevelTransformPoint(p->inverseWorld, camera_->pos, eye);
        V3D_LevelSetPlanes(camera_, p, eye);
        V3D_LevelBeginChaining(level_);
        V3D_LevelWalk(level_, p, visible);
    }
    // The surfaces of one chain in chain order.
    std::vector<int> Chain(const V3DLEVELINST* p, const V3DBATCHCHAIN& c) {
        std::vector<int> out;
        for (int j = c.firstSurface; j >= 0 && out.size() <= level_->surfaces.size(); j = p->surfaceLinks[size_t(j)])
            out.push_back(j);
        return out;
    }

    V3DCAMERA* camera_ = nullptr;
    std::string previous_;
};

TEST_F(DrawTest, ChainsSplitAtTheVertexLimitAndDropPastTheFourth) {
    // Quads of 4 vertices: a chain holds 4095 of them (16380 vertices; the next would reach 16384).
    struct Case {
        const char* name;
        int quads;
        int chainCount;  // index of the last chain in use
        int drawn;       // quads chained
    } cases[] = {
        {"one chain", 4095, 0, 4095},
        {"20000 vertices in two chains", 5000, 1, 5000},
        {"a fifth chain's surfaces dropped", 4 * 4095 + 10, 3, 4 * 4095},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One long row of quads along +x, all in front of a camera far back on the x axis.
        levelwriter::Level l = QuadLevel(c.quads);
        ASSERT_NE(Setup(l), nullptr);
        // From high above the middle of the row, far enough to see all of it.
        V3D_SetCameraFov(camera_, 900, 900, 1, 20000);
        Aim(8200, 0.5f, 10000, 0, -900 + 5);
        auto p = Place(level_);
        Walk(p.get());
        const V3DLEVELBATCH& b = level_->batches[0];
        EXPECT_EQ(b.chainCount, c.chainCount);
        int total = 0;
        for (int k = 0; k <= b.chainCount; ++k) {
            const std::vector<int> chain = Chain(p.get(), b.chains[k]);
            EXPECT_EQ(b.chains[k].vertexSum, int(chain.size()) * 4);
            EXPECT_EQ(b.chains[k].indexSum, int(chain.size()) * 6);
            EXPECT_LT(b.chains[k].vertexSum, 0x4000);
            total += int(chain.size());
        }
        EXPECT_EQ(total, c.drawn);
    }
}

TEST_F(DrawTest, ASurfaceReachedTwiceInAFrameIsChainedOnce) {
    // The writer's tree reaches its one leaf through both children of the root.
    ASSERT_NE(Setup(QuadLevel(3)), nullptr);
    ASSERT_EQ(level_->cullNodes[0].child[0], level_->cullNodes[0].child[1]);
    auto p = Place(level_);
    for (int frame = 0; frame < 2; ++frame) {
        Walk(p.get());
        const V3DLEVELBATCH& b = level_->batches[0];
        EXPECT_EQ(Chain(p.get(), b.chains[0]), (std::vector<int>{2, 1, 0}));
        EXPECT_EQ(b.chains[0].vertexSum, 12);
        // The draw empties the chains; here they are emptied by hand.
        level_->batches[0].chains[0] = {-1, 0, 0};
    }
}

TEST_F(DrawTest, TheFrustumAndFocusBoxesChooseTheSurfaces) {
    levelwriter::Level l;
    l.shaderRefs.push_back(levelwriter::Ref("textures/base/floor"));
    l.lightmaps.push_back(levelwriter::FlatLightmap(10, 20, 30));
    // Two leaves: quad 0 at x 0..1 and quad 1 at x 100..101, under one root.
    levelwriter::AddQuad(&l, 0, 0, 0, 0, 1, 1, 0);
    levelwriter::AddQuad(&l, 0, 0, 100, 0, 101, 1, 0);
    l.clusterCount = 1;
    for (int i = 0; i < 2; ++i) {
        V3DCULLLEAF leaf{{float(i * 100), 0, 0, float(i * 100 + 1), 1, 0}, i, 1};
        l.cullLeaves.push_back(leaf);
        l.fragmentRefs.push_back(i);
        l.fragments.push_back({i, 1, {0, V3D_CLUSTER_END}});
    }
    l.cullNodes.push_back({{0, 0, 0, 101, 1, 0}, {-1, -2}});
    l.bspNodes.push_back({{0, 0, 1}, -1e6f, {-1, -2}});
    ASSERT_NE(Setup(l), nullptr);
    auto p = Place(level_);
    struct Case {
        const char* name;
        float x, z;
        int yaw, pitch;
        std::vector<int> chained;
    } cases[] = {
        {"near quad below", 0.5f, 10, 0, -900 + 5, {0}},
        {"far quad below", 100.5f, 10, 0, -900 + 5, {1}},
        {"both ahead along +x", -50, 5, 0, 0, {1, 0}},
        {"looking away along -x", -50, 5, 1800, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Aim(c.x, 0.5f, c.z, c.yaw, c.pitch);
        Walk(p.get());
        EXPECT_EQ(Chain(p.get(), level_->batches[0].chains[0]), c.chained);
        level_->batches[0].chains[0] = {-1, 0, 0};
    }
    // A focus box around the far quad keeps the walk out of the near one.
    Aim(-50, 0.5f, 5, 0, 0);
    p->focusBoxes = V3D_ListCreate();
    float box[6] = {99, -1, -1, 102, 2, 1};
    V3D_ListAddTail(p->focusBoxes, nullptr, 0, box);
    Walk(p.get());
    EXPECT_EQ(Chain(p.get(), level_->batches[0].chains[0]), (std::vector<int>{1}));
    V3D_ListDestroy(p->focusBoxes);
}

TEST_F(DrawTest, VisibleClustersChooseFragmentsUnlessVisibilityIsOff) {
    ASSERT_NE(Setup(QuadLevel(2)), nullptr);
    auto p = Place(level_);
    const uint8_t hidden[8] = {0};
    Walk(p.get(), hidden);
    EXPECT_EQ(level_->batches[0].chains[0].firstSurface, -1);
    Walk(p.get(), nullptr);
    EXPECT_EQ(level_->batches[0].chains[0].vertexSum, 8);
}

TEST_F(DrawTest, CullBoxKeepsOnlyThePlanesABoxStraddles) {
    LevelDrawState& s = LevelDraw();
    // Plane p: x <= 10 * (p + 1) along x (the others face away and hold everything).
    for (int p = 0; p < 5; ++p)
        s.planes[p] = {{1, 0, 0}, {1, 0, 0}, 10.0f * float(p + 1), -10.0f * float(p + 1)};
    struct Case {
        float minX, maxX;
        uint32_t mask;
        int inside;
        uint32_t out;
    } cases[] = {
        {0, 5, 31, 1, 0},          // inside all
        {5, 15, 31, 1, 1},         // straddles plane 0 only
        {15, 25, 31, 0, 0},        // outside plane 0
        {15, 25, 31 & ~1u, 1, 2},  // plane 0 not tested: straddles plane 1
        {45, 55, 0, 1, 0},         // no plane tested
    };
    for (const Case& c : cases) {
        const float box[6] = {c.minX, 0, 0, c.maxX, 1, 1};
        uint32_t out = 99;
        EXPECT_EQ(V3D_LevelCullBox(box, c.mask, &out), c.inside) << c.minX;
        if (c.inside) {
            EXPECT_EQ(out, c.out) << c.minX;
        }
    }
}

TEST_F(DrawTest, TranslucentBatchesWaitForThePass2AndSkyIsNeverDrawn) {
    levelwriter::Level l;
    l.shaderRefs = {levelwriter::Ref("textures/a/floor"), levelwriter::Ref("textures/a/glass", 0, 0x20000000),
                    levelwriter::Ref("textures/a/sky", 0x4)};
    for (int i = 0; i < 3; ++i)
        levelwriter::AddQuad(&l, i, 0, float(i), 0, float(i + 1), 1, 0);
    l.lightmaps.push_back(levelwriter::FlatLightmap(10, 20, 30));
    levelwriter::AddSingleCluster(&l);
    // The glass and the sky by script, so that their references' flags count.
    ASSERT_NE(Setup(l,
                    "textures/a/glass\n{\n{\nmap textures/a/glass.tga\nblendfunc blend\n}\n}\n"
                    "textures/a/sky\n{\n{\nmap textures/a/sky.tga\n}\n}\n"),
              nullptr);
    ASSERT_EQ(level_->translucentBatchCount, 1);
    ASSERT_TRUE(level_->shaders[2].flags & V3D_SHF_SURFACE4);
    auto p = Place(level_);
    const int floorStages = DrawingStages(level_->shaders[0]);
    const int glassStages = DrawingStages(level_->shaders[1]);
    ASSERT_GT(floorStages, 0);
    ASSERT_GT(glassStages, 0);

    gfx::record::ClearLog();
    V3D_DrawInteriorLevel(level_, p.get(), camera_, 1.0f, 0);
    // The floor's drawing stages; nothing of the sky.
    EXPECT_EQ(CountDraws(), floorStages);
    EXPECT_EQ(p->translucentCount, 1);
    for (const V3DLEVELBATCH& b : level_->batches)
        EXPECT_EQ(b.chains[0].firstSurface, -1);
    EXPECT_EQ(p->renderParam, 1.0f);

    gfx::record::ClearLog();
    EXPECT_EQ(V3D_DrawInteriorLevelPass2(level_, p.get(), camera_, 1.0f), 0);
    EXPECT_EQ(CountDraws(), glassStages);
    EXPECT_EQ(p->translucentCount, 0);
    // The light stages, which have no texture, stayed light stages.
    EXPECT_EQ(DrawingStages(level_->shaders[0]), floorStages);
    // Both passes end in the same state.
    EXPECT_EQ(V3D_GetCullMode(), gfx::CULL_NONE);
    EXPECT_EQ(V3D_GetZWrite(), 1u);
    EXPECT_EQ(V3D_GetZFunc(), gfx::CMP_LESSEQUAL);
    EXPECT_EQ(V3D_GetAlphaTest(), 0u);
    EXPECT_EQ(V3D_GetAlphaRef(), 128u);
    EXPECT_EQ(V3D_GetBlendMode(), 0);

    // Null arguments draw nothing.
    gfx::record::ClearLog();
    V3D_DrawInteriorLevel(level_, nullptr, camera_, 1.0f, 0);
    V3D_DrawInteriorLevel(level_, p.get(), nullptr, 1.0f, 0);
    EXPECT_EQ(V3D_DrawInteriorLevelPass2(nullptr, p.get(), camera_, 1.0f), 0);
    EXPECT_TRUE(LogTexts().empty());
}

TEST_F(DrawTest, SurfaceDoorsMoveWithTheirStateAndTheirParent) {
    levelwriter::Level l;
    l.shaderRefs = {levelwriter::Ref("textures/a/floor"), levelwriter::Ref("textures/a/door")};
    levelwriter::AddQuad(&l, 0, 0, 0, 0, 1, 1, 0);
    const int door0 = levelwriter::AddQuad(&l, 1, 0, 1, 0, 2, 1, 0, 0);
    const int door1 = levelwriter::AddQuad(&l, 1, 0, 2, 0, 3, 1, 0, 1);
    l.lightmaps.push_back(levelwriter::FlatLightmap(10, 20, 30));
    for (int d : {door0, door1}) {
        V3DDOOR door = levelwriter::Door(d, 1);
        const float box[6] = {float(d), 0, 0, float(d + 1), 1, 0};
        std::memcpy(door.box, box, sizeof(box));
        door.clusters[0] = door.clusters[1] = 0;
        l.doors.push_back(door);
    }
    l.doors[1].linkOrAngle = 0;  // door 1 rides on door 0
    // The writer's leaf holds the world surface only.
    levelwriter::AddSingleCluster(&l);
    l.fragments[0].surfaceCount = 1;
    ASSERT_NE(Setup(l), nullptr);
    auto p = Place(level_);
    p->doorStates[0].offset[2] = 0.25f;
    p->doorStates[1].offset[0] = 0.5f;
    // Door surfaces are drawn moved by their offsets: door 0 raised by 0.25, door 1 by that and its own 0.5
    // along x; nothing of a door is drawn where it would stand unmoved.
    auto drawnPositions = [&] {
        gfx::record::ClearLog();
        V3D_DrawInteriorLevel(level_, p.get(), camera_, 0.0f, 0);
        std::vector<std::array<float, 3>> out;
        for (const gfx::record::Call& call : gfx::record::GetLog())
            if (call.text.rfind("DrawIndexedPrimitive", 0) == 0)
                for (size_t v = 0; v + 32 <= call.data.size(); v += 32) {
                    std::array<float, 3> pos;
                    std::memcpy(pos.data(), &call.data[v], 12);
                    out.push_back(pos);
                }
        return out;
    };
    auto has = [](const std::vector<std::array<float, 3>>& all, float x, float z) {
        for (const auto& pos : all)
            if (pos[0] == x && pos[2] == z)
                return true;
        return false;
    };
    auto positions = drawnPositions();
    EXPECT_TRUE(has(positions, 2.0f, 0.25f));  // door 0's far corner
    EXPECT_TRUE(has(positions, 3.5f, 0.25f));  // door 1's far corner
    EXPECT_FALSE(has(positions, 2.0f, 0.0f));
    EXPECT_FALSE(has(positions, 3.0f, 0.0f));
    // A door whose flag hides it while it moves is left out then.
    level_->doors[1].flags |= V3D_DOOR_SKIP_WHEN_MOVING;
    p->doorStates[1].state = 2;
    positions = drawnPositions();
    EXPECT_TRUE(has(positions, 2.0f, 0.25f));
    EXPECT_FALSE(has(positions, 3.5f, 0.25f));
    // A door out of the frustum is not drawn: both doors pushed far behind the camera.
    p->doorStates[0].offset[0] = -1000.0f;
    p->doorStates[1].state = 0;
    positions = drawnPositions();
    for (const auto& pos : positions)
        EXPECT_LE(pos[0], 1.0f);
}

V3DMODEL* g_doorModel = nullptr;

TEST_F(DrawTest, ModelDoorsStandAtTheirHingeAndSwingWithTheirPhase) {
    modelwriter::ModelWriter w(6);
    w.Helpers({});
    w.Materials({});
    modelwriter::Node base, hinge;
    base.name = "base";
    hinge.name = "hinge";
    hinge.parent = "base";
    w.NodeChunk(base);
    w.NodeChunk(hinge);
    w.End();
    Write("door.v3c", w.bytes());
    g_doorModel = V3D_LoadModelFile(nullptr, "door.v3c", nullptr, nullptr);
    ASSERT_NE(g_doorModel, nullptr) << V3D_GetModelLoadStatus();
    V3D_LevelPlacementCalls().doorModel = [](int m) { return m == 3 ? g_doorModel : nullptr; };

    levelwriter::Level l = QuadLevel(1);
    V3DDOOR door = levelwriter::Door(1, 0);
    const float box[6] = {0, 0, 0.25f, 1, 1, 2};
    std::memcpy(door.box, box, sizeof(box));
    door.hinge[0] = 0.5f, door.hinge[1] = 0.75f;
    door.direction[0] = 1;
    door.travel = 2;
    door.linkOrAngle = 900;  // a quarter turn when open
    door.flags = 3u << 11;   // door model 3
    door.clusters[0] = door.clusters[1] = 0;
    l.doors.push_back(door);
    ASSERT_NE(Setup(l), nullptr);
    auto p = Place(level_);
    V3DNODE* baseNode = V3D_FindNode("base", g_doorModel);
    V3DNODE* hingeNode = V3D_FindNode("hinge", g_doorModel);
    ASSERT_TRUE(baseNode && hingeNode);

    struct Case {
        const char* name;
        float phase;
        float cosine, sine;  // of the hinge's turn; the closed door has no turn at all
    } cases[] = {{"closed", 0, 1, 0}, {"half way", 1, 0.70710678f, -0.70710678f}, {"open", 2, 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p->doorStates[0].phase = c.phase;
        V3D_DrawInteriorLevel(level_, p.get(), camera_, 0.0f, 0);
        // The base: X the opening direction turned back, Y beside it, Z up; standing at the hinge on the box floor.
        V3DMATRIX m;
        V3D_GetNodeMatrix(baseNode, &m);
        const float expected[12] = {-1, 0, 0, 0.5f, 0, -1, 0, 0.75f, 0, 0, 1, 0.25f};
        for (int i = 0; i < 12; ++i)
            EXPECT_NEAR(m.m[i], expected[i], 1e-6f) << i;
        EXPECT_EQ(V3D_GetNodeMatrix(hingeNode, &m), c.phase == 0 ? 1 : 0);
        EXPECT_NEAR(m.m[0], c.cosine, 1e-5f);
        EXPECT_NEAR(m.m[4], c.sine, 1e-5f);
    }
    // Without its model loaded the door is not drawn: its nodes keep what they had.
    V3D_LevelPlacementCalls().doorModel = [](int) -> V3DMODEL* { return nullptr; };
    p->doorStates[0].phase = 0;
    V3D_DrawInteriorLevel(level_, p.get(), camera_, 0.0f, 0);
    V3DMATRIX m;
    EXPECT_EQ(V3D_GetNodeMatrix(hingeNode, &m), 0);
    V3D_FreeModel(g_doorModel);
}

// The states logged before the first draw of the log.
std::vector<std::string> StatesBeforeFirstDraw() {
    std::vector<std::string> out;
    for (const std::string& t : LogTexts()) {
        if (t.rfind("DrawIndexedPrimitive", 0) == 0)
            break;
        out.push_back(t);
    }
    return out;
}

bool Contains(const std::vector<std::string>& all, const std::string& text) {
    return std::find(all.begin(), all.end(), text) != all.end();
}

std::string RenderState(uint32_t state, uint32_t value) {
    return "SetRenderState " + std::to_string(state) + " " + std::to_string(value);
}

TEST_F(DrawTest, AStageSetsItsTestsBlendAddressingAndColourSource) {
    ASSERT_NE(Setup(QuadLevel(1)), nullptr);
    V3DLEVELSHADER& sh = level_->shaders[0];
    V3DTEXTURE* texture = nullptr;
    for (int i = 0; i < sh.stageCount && !texture; ++i)
        texture = sh.stages[i].textures[0];
    ASSERT_NE(texture, nullptr);
    // One stage by hand: alpha >= 128, depth EQUAL without writes, SRCALPHA / INVSRCALPHA, clamped, environment
    // coordinates, a sine wave of base 0.5 and amplitude 1 at its peak (1.5: the factor clamps to 255).
    V3DSHADERSTAGE st{};
    st.textures[0] = texture;
    st.textureCount = 1;
    st.alphaFunc = 3;
    st.depthFunc = 3;
    st.depthWrite = 0;
    st.blendSrc = 5;
    st.blendDst = 6;
    st.clamp = 1;
    st.tcGen = V3D_TCGEN_ENVIRONMENT;
    st.rgbGen = V3D_RGBGEN_WAVE;
    st.waveFunc = 0;
    const float wave[4] = {0.5f, 1.0f, 0.25f, 0.0f};  // base, amplitude, phase, frequency
    std::memcpy(st.wave, wave, sizeof(wave));
    sh.stages[0] = st;
    sh.stageCount = 1;
    sh.cull = 3;
    sh.flags |= V3D_SHF_ENVIRONMENT;
    auto p = Place(level_);
    V3D_SetTextureFactor(1, 2, 3, 4);
    gfx::record::ClearLog();
    V3D_DrawInteriorLevel(level_, p.get(), camera_, 0.0f, 0);
    EXPECT_EQ(CountDraws(), 1);
    EXPECT_EQ(V3D_GetRenderState(gfx::RS_TEXTUREFACTOR), 0xFFFFFFFFu);  // 1.5 clamped to 255
    const std::vector<std::string> states = StatesBeforeFirstDraw();
    using namespace gfx;
    for (const std::string& expected :
         {RenderState(RS_ALPHATESTENABLE, 1), RenderState(RS_ALPHAREF, 128), RenderState(RS_ALPHAFUNC, 7),
          RenderState(RS_ZFUNC, 3), RenderState(RS_ZWRITEENABLE, 0), RenderState(RS_ALPHABLENDENABLE, 1),
          RenderState(RS_SRCBLEND, 5), RenderState(RS_DESTBLEND, 6), RenderState(RS_CULLMODE, 3),
          std::string("SetTextureStageState 0 11 2"), std::string("SetSamplerState 0 1 3"),
          std::string("SetSamplerState 0 2 3"), std::string("SetSamplerState 0 3 3")})
        EXPECT_TRUE(Contains(states, expected)) << expected;
    // Environment coordinates: the batch is written into the shared buffer in the 44-byte layout.
    EXPECT_FALSE(LogTexts({"SetStreamSource 0"}).empty());
    EXPECT_NE(LogTexts({"SetStreamSource 0"})[0].find(" 44"), std::string::npos);
}

TEST_F(DrawTest, EnvironmentCoordinatesFollowTheDirectionFromTheEye) {
    // The camera at (-3, 0.5, 3) looks along +x, 45 degrees down: its view axis meets the floor at (0, 0.5, 0).
    levelwriter::Level l;
    l.shaderRefs.push_back(levelwriter::Ref("textures/base/floor"));
    levelwriter::AddQuad(&l, 0, 0, 0, 0.5f, 1, 1.5f, 0);
    l.lightmaps.push_back(levelwriter::FlatLightmap(10, 20, 30));
    levelwriter::AddSingleCluster(&l);
    ASSERT_NE(Setup(l, "textures/base/floor\n{\n{\nmap textures/base/floor.tga\ntcgen environment\n}\n}\n"), nullptr);
    auto p = Place(level_);
    gfx::record::ClearLog();
    V3D_DrawInteriorLevel(level_, p.get(), camera_, 0.0f, 0);
    const std::vector<std::string> draws = LogTexts({"DrawIndexedPrimitive"});
    ASSERT_EQ(draws.size(), 1u);
    // 44-byte vertices, the environment coordinates last; by hand from the direction d from the eye: u and v are
    // 0.2 x its sideways and upward share of |d|, plus 0.5.
    struct Corner {
        float x, y;
        float du, dv;  // |u - 0.5|, |v - 0.5|
    } corners[] = {
        {0, 0.5f, 0, 0},                              // on the view axis
        {0, 1.5f, 0.2f / std::sqrt(19.0f), 0},        // d = (3, 1, -3): 1 of sqrt(19) sideways
        {1, 0.5f, 0, 0.2f * std::sqrt(0.5f) / 5.0f},  // d = (4, 0, -3): 1 / sqrt(2) of 5 upward
        {1, 1.5f, 0.2f / std::sqrt(26.0f), 0.2f * std::sqrt(0.5f) / std::sqrt(26.0f)},  // d = (4, 1, -3)
    };
    int found = 0;
    for (const gfx::record::Call& call : gfx::record::GetLog()) {
        if (call.text.rfind("DrawIndexedPrimitive", 0) != 0)
            continue;
        ASSERT_EQ(call.data.size() % 44, 0u);
        for (size_t v = 0; v + 44 <= call.data.size(); v += 44) {
            float position[3], env[2];
            std::memcpy(position, &call.data[v], 12);
            std::memcpy(env, &call.data[v + 36], 8);
            for (const Corner& c : corners)
                if (position[0] == c.x && position[1] == c.y) {
                    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
                    EXPECT_NEAR(std::fabs(env[0] - 0.5f), c.du, 1e-5f);
                    EXPECT_NEAR(std::fabs(env[1] - 0.5f), c.dv, 1e-5f);
                    ++found;
                }
        }
    }
    EXPECT_EQ(found, 6);  // two triangles: the diagonal's corners twice
}

TEST_F(DrawTest, WithoutVisibilityTheDebugMaterialDrawsPlainRed) {
    ASSERT_NE(Setup(QuadLevel(2)), nullptr);
    auto p = Place(level_);
    V3D_SetLevelDebugMaterial(1);
    gfx::record::ClearLog();
    V3D_DrawInteriorLevel(level_, p.get(), camera_, 0.0f, 1);
    // One stage, one chain: one draw with the constant red (alpha 255) as the factor, culling off.
    EXPECT_EQ(CountDraws(), 1);
    const std::vector<std::string> states = StatesBeforeFirstDraw();
    EXPECT_TRUE(Contains(states, RenderState(gfx::RS_TEXTUREFACTOR, 0xFFFF0000u)));
    // With visibility the level's own shader draws.
    gfx::record::ClearLog();
    V3D_DrawInteriorLevel(level_, p.get(), camera_, 0.0f, 0);
    EXPECT_EQ(CountDraws(), DrawingStages(level_->shaders[0]));
    V3D_SetLevelDebugMaterial(0);
}

TEST_F(DrawTest, LightsPrepareTheirConstantsAndTextureMatrices) {
    V3DLEVELINST p;
    p.visibleClusters.assign(8, 0);
    p.visibleClusters[1] = 1;
    V3DLEVELLIGHT& point = p.lights[3];
    point.kind = V3D_LEVELLIGHT_POINT;
    point.cluster = -1;
    const float position[3] = {1, 2, 3};
    std::memcpy(point.position, position, sizeof(position));
    point.range = 2;
    point.color = 0xFF336699;
    V3DLEVELLIGHT& spot = p.lights[5];
    spot = point;
    spot.kind = V3D_LEVELLIGHT_SPOT;
    spot.cluster = 1;
    spot.range = 4;
    spot.focal = 2;
    spot.innerCos = 0.9f;
    spot.outerCos = 0.8f;
    const float frame[16] = {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1};  // side y, up z, direction x
    std::memcpy(spot.frame.m, frame, sizeof(frame));
    p.lights[7] = point;
    p.lights[7].cluster = 2;   // not visible
    V3D_LevelSetupLights(&p);  // model-view identity: camera space is level space
    const LevelDrawState& s = LevelDraw();
    EXPECT_EQ(s.activeLights, (1u << 3) | (1u << 5));
    const float constants[12] = {0, 0, 0, 0, 0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1, 0.25f, -4, -5, 0};
    for (int i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(s.lightConstants[3][i], constants[i]) << i;
    EXPECT_FLOAT_EQ(s.lightConstants[5][9], 0.9f);
    EXPECT_FLOAT_EQ(s.lightConstants[5][10], 0.8f);
    // Point, f = 0.5 / 2: u = f (x - 1) + 0.5, v = f (y - 2) + 0.5; B: f (z - 3) + 0.5 and 0.5.
    const float pointA[8] = {0.25f, 0, 0, 0.25f, 0, 0.25f, 0, 0};
    const float pointB[8] = {0, 0, 0.25f, -0.25f, 0, 0, 0, 0.5f};
    // Spot: F rows (y - 2), (z - 3), (x - 1); A = focal F0 + 0.5 F2, focal F1 + 0.5 F2, F2; B = F2 / range +
    // 0.01171875, focal / range F0 + 0.5.
    const float spotA[12] = {0.5f, 2, 0, -4.5f, 0.5f, 0, 2, -6.5f, 1, 0, 0, -1};
    const float spotB[8] = {0.25f, 0, 0, -0.25f + 0.01171875f, 0, 0.5f, 0, -0.5f};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(s.lightA[3].m[i], pointA[i], 1e-6f) << i;
        EXPECT_NEAR(s.lightB[3].m[i], pointB[i], 1e-6f) << i;
        EXPECT_NEAR(s.lightB[5].m[i], spotB[i], 1e-6f) << i;
    }
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(s.lightA[5].m[i], spotA[i], 1e-6f) << i;
}

TEST_F(DrawTest, ALightPassDrawsTheLitSurfacesAndADarkeningLightSubtracts) {
    ASSERT_NE(Setup(QuadLevel(2)), nullptr);
    auto p = Place(level_);
    level_->surfaces[1].lightBits = 1u << 4;
    V3DLEVELLIGHT& light = p->lights[4];
    light.kind = V3D_LEVELLIGHT_POINT;
    light.range = 5;
    light.color = 0xFF808080;
    for (int darkens = 0; darkens < 2; ++darkens) {
        SCOPED_TRACE(darkens);
        light.color2 = darkens;
        gfx::record::ClearLog();
        V3D_DrawInteriorLevel(level_, p.get(), camera_, 0.0f, 0);
        EXPECT_EQ(CountDraws(), DrawingStages(level_->shaders[0]) + 1);
        // The pass draws the one lit quad in the 16-byte light layout, additively or subtracting.
        bool found = false;
        const std::vector<gfx::record::Call>& log = gfx::record::GetLog();
        for (size_t i = 0; i < log.size(); ++i) {
            if (log[i].text.rfind("DrawIndexedPrimitive", 0) != 0 || log[i].data.size() != 6 * 16)
                continue;
            found = true;
            uint32_t colour;
            std::memcpy(&colour, &log[i].data[12], 4);
            EXPECT_EQ(colour, 0xFF808080u);
        }
        EXPECT_TRUE(found);
        EXPECT_TRUE(Contains(LogTexts(), RenderState(gfx::RS_BLENDOP, darkens ? 3u : 1u)) || !darkens);
        EXPECT_EQ(V3D_GetBlendOp(), uint32_t(gfx::BLENDOP_ADD));  // back to ADD afterwards
    }
    level_->surfaces[1].lightBits = 0;
}

// The shader path: every draw's programs and the registers the device holds at it, replayed from the log.
struct ProgramDraw {
    std::string vertex, pixel;
    float vs[40][4];
    float ps[16][4];
    std::vector<uint8_t> data;
};
std::vector<ProgramDraw> ProgramDraws() {
    std::vector<ProgramDraw> out;
    ProgramDraw now{"null", "null", {}, {}, {}};
    std::map<std::string, std::string> names;  // device object -> program name
    auto program = [&](const std::string& object) { return names.count(object) ? names[object] : object; };
    for (const gfx::record::Call& call : gfx::record::GetLog()) {
        const std::string& t = call.text;
        char name[64], object[32];
        unsigned first = 0, count = 0;
        if (std::sscanf(t.c_str(), "CreateVertexShader %63s %*s -> %31s", name, object) == 2 ||
            std::sscanf(t.c_str(), "CreatePixelShader %63s %*s -> %31s", name, object) == 2) {
            names[object] = name;
        } else if (std::sscanf(t.c_str(), "SetVertexShaderConstantF %u %u", &first, &count) == 2) {
            for (unsigned r = 0; r < count && first + r < 40; ++r)
                std::memcpy(now.vs[first + r], &call.data[size_t(r) * 16], 16);
        } else if (std::sscanf(t.c_str(), "SetPixelShaderConstantF %u %u", &first, &count) == 2) {
            for (unsigned r = 0; r < count && first + r < 16; ++r)
                std::memcpy(now.ps[first + r], &call.data[size_t(r) * 16], 16);
        } else if (t.rfind("SetVertexShader ", 0) == 0) {
            now.vertex = program(t.substr(16));
        } else if (t.rfind("SetPixelShader ", 0) == 0) {
            now.pixel = program(t.substr(15));
        } else if (t.rfind("DrawIndexedPrimitive", 0) == 0) {
            now.data = call.data;
            out.push_back(now);
        }
    }
    return out;
}

class ShaderPathTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        gfx::record::ClearLog();  // program creations are logged from here on
        V3D_EnableLevelShaders();
    }
    // The fixed-function path selects no program: its draws show whether the shader path left one selected.
    void ExpectNoProgramLeft(V3DLEVELINST* p) {
        V3D_DisableLevelShaders();
        gfx::record::ClearLog();
        V3D_DrawInteriorLevel(level_, p, camera_, 0.0f, 0);
        const std::vector<ProgramDraw> draws = ProgramDraws();
        ASSERT_FALSE(draws.empty());
        EXPECT_EQ(draws[0].vertex, "null");
        EXPECT_EQ(draws[0].pixel, "null");
        V3D_EnableLevelShaders();
    }
    void TearDown() override {
        V3D_SetDepthPass(0);
        V3D_SetLevelNormalPass(1);
        for (int i = 0; i < 4; ++i)
            V3D_SetLevelShadowMap(i, nullptr, nullptr, 0, nullptr);
        DrawTest::TearDown();
    }
};

TEST_F(ShaderPathTest, StagesSelectTheirCoordinatesThroughTheStageProgram) {
    ASSERT_NE(Setup(QuadLevel(1)), nullptr);
    auto p = Place(level_);
    V3D_DrawInteriorLevel(level_, p.get(), camera_, 0.0f, 0);
    const std::vector<ProgramDraw> draws = ProgramDraws();
    // The default shader: the lightmap stage (coordinates 1), then the texture stage (coordinates 0).
    ASSERT_EQ(draws.size(), 2u);
    const float selectors[2][4] = {{0, 1, 0, 0}, {1, 0, 0, 0}};
    for (size_t d = 0; d < 2; ++d) {
        EXPECT_EQ(draws[d].vertex, "vs_level_stage");
        EXPECT_EQ(draws[d].pixel, "null");
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(draws[d].vs[10][i], selectors[d][i]) << d << i;
        // The stage colour of an identity stage, and the identity texture transform.
        EXPECT_EQ(std::vector<float>(draws[d].vs[11], draws[d].vs[11] + 4), std::vector<float>({1, 1, 1, 1}));
        EXPECT_EQ(std::vector<float>(draws[d].vs[12], draws[d].vs[12] + 4), std::vector<float>({1, 0, 0, 0}));
        EXPECT_EQ(std::vector<float>(draws[d].vs[13], draws[d].vs[13] + 4), std::vector<float>({0, 1, 0, 0}));
        // The projection's second copy, the model-view and the eye with its 1.
        EXPECT_EQ(0, std::memcmp(draws[d].vs[1], camera_->projCopy.m, 64));
        EXPECT_EQ(0, std::memcmp(draws[d].vs[5], p->modelView.m, 64));
        EXPECT_EQ(std::vector<float>(draws[d].vs[9], draws[d].vs[9] + 4),
                  std::vector<float>({p->eye[0], p->eye[1], p->eye[2], 1}));
    }
    ExpectNoProgramLeft(p.get());
}

// The last texture set on the stage before the first draw of the log.
std::string TextureBeforeFirstDraw(int stage) {
    std::string bound;
    const std::string prefix = "SetTexture " + std::to_string(stage) + " ";
    for (const std::string& t : LogTexts()) {
        if (t.rfind("DrawIndexedPrimitive", 0) == 0)
            break;
        if (t.rfind(prefix, 0) == 0)
            bound = t.substr(prefix.size());
    }
    return bound;
}

TEST_F(DrawTest, ALightVolumeBatchDrawsItsVolumeColourOnWhiteOnBothPaths) {
    // A lightmapped shader that names the light volume "lamp"; its lightmap stage asks for vertex colours.
    levelwriter::Level l = QuadLevel(1);
    l.shaderRefs[0] = levelwriter::Ref("textures/base/room_lvol_lamp");
    ASSERT_NE(Setup(l,
                    "textures/base/room_lvol_lamp\n{\n{\nmap $lightmap\nrgbgen vertex\n}\n{\nmap "
                    "textures/base/room_lvol_lamp.tga\nblendfunc filter\n}\n}\n"),
              nullptr);
    ASSERT_EQ(DrawingStages(level_->shaders[0]), 2);  // and a light stage, idle without lights
    ASSERT_EQ(level_->shaders[0].stages[0].tcGen, V3D_TCGEN_LIGHTMAP);
    Write("white.tga", Tga4(255));
    V3DTEXTURE* white = V3D_LoadTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8), nullptr, "white.tga", nullptr);
    ASSERT_NE(white, nullptr);
    V3D_SetLevelWhiteTexture(white);
    const std::string whiteName = gfx::record::NameOf(white->deviceTexture);
    const std::string lightmapName = gfx::record::NameOf(level_->lightmaps[0]->deviceTexture);
    auto p = Place(level_);
    p->lightVolumeOverrides.assign(2, V3DLVOVERRIDE{});
    const float colour[3] = {10.7f, 20.2f, 250.9f};  // 0-255, cut to whole bytes on the fixed-function path
    std::memcpy(p->lightVolumeOverrides[1].colour, colour, sizeof(colour));
    const auto draw = [&](bool shaders) {
        if (shaders)
            V3D_EnableLevelShaders();
        else
            V3D_DisableLevelShaders();
        gfx::record::ClearLog();
        V3D_DrawInteriorLevel(level_, p.get(), camera_, 0.0f, 0);
    };

    // No light volume of that name: an ordinary lightmap stage.
    draw(false);
    EXPECT_EQ(TextureBeforeFirstDraw(0), lightmapName);
    EXPECT_FALSE(Contains(StatesBeforeFirstDraw(), RenderState(gfx::RS_TEXTUREFACTOR, 0xFF0A14FAu)));

    V3D_LevelPlacementCalls().findLightVolume = [](V3DLEVEL*, const char* name) {
        return std::string(name) == "lamp" ? 1 : -1;
    };
    // Fixed function: the white texture times the factor (alpha 255, the volume's colour).
    draw(false);
    ASSERT_EQ(CountDraws(), 2);
    EXPECT_EQ(TextureBeforeFirstDraw(0), whiteName);
    EXPECT_TRUE(Contains(StatesBeforeFirstDraw(), RenderState(gfx::RS_TEXTUREFACTOR, 0xFF0A14FAu)));
    // Shader path: the stage program on white, its colour (volume colour / 255, 1) and no vertex colour weight.
    draw(true);
    const std::vector<ProgramDraw> draws = ProgramDraws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].vertex, "vs_level_stage");
    EXPECT_EQ(TextureBeforeFirstDraw(0), whiteName);
    const float expected[4] = {10.7f / 255, 20.2f / 255, 250.9f / 255, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(draws[0].vs[11][i], expected[i], 1e-6f) << i;
    EXPECT_EQ(draws[0].vs[10][3], 0.0f);
    // The same stage outside a light-volume batch weighs the vertex colours fully.
    V3D_LevelPlacementCalls().findLightVolume = nullptr;
    draw(true);
    ASSERT_EQ(ProgramDraws().size(), 2u);
    EXPECT_EQ(ProgramDraws()[0].vs[10][3], 1.0f);
    V3D_SetLevelWhiteTexture(nullptr);
    V3D_ReleaseTexture(white);
}

TEST_F(ShaderPathTest, AShadowMapDarkensLightmapStagesWithCombinedMatricesMadeOncePerFrame) {
    ASSERT_NE(Setup(QuadLevel(1)), nullptr);
    auto p = Place(level_);
    V3DCAMERA* sun = V3D_CreateCamera();
    V3DTEXTURE* map = level_->lightmaps[0];  // any texture serves as the shadow map here
    V3DMATRIX shadow = V3D_IdentityMatrix;
    shadow.m[0] = 0.5f, shadow.m[3] = 0.25f, shadow.m[5] = 0.5f, shadow.m[7] = 0.75f;
    V3D_SetLevelShadowMap(0, map, sun, 300.0f, &shadow);
    V3D_ShadowCascade0Bias = -0.00125f;  // as the last shadow pass left it
    V3D_DrawInteriorLevel(level_, p.get(), camera_, 0.0f, 0);
    V3D_ShadowCascade0Bias = 0.0f;
    std::vector<ProgramDraw> draws = ProgramDraws();
    ASSERT_EQ(draws.size(), 2u);
    // Pixel register 6 carries cascade 0's depth bias.
    EXPECT_EQ((std::vector<float>(draws[0].ps[6], draws[0].ps[6] + 4)), (std::vector<float>{0, 0, -0.00125f, 0}));
    EXPECT_EQ(draws[0].vertex, "vs_level_shadow");
    EXPECT_EQ(draws[0].pixel, "ps_level_shadow");
    EXPECT_EQ(draws[1].vertex, "vs_level_stage");
    EXPECT_EQ(draws[1].pixel, "null");
    // Both cameras at the same origin: the combined matrix takes camera space back to the world, then through the
    // shadow matrix, so combined x view is the shadow matrix.
    V3DMATRIX combined, back;
    std::memcpy(combined.m, draws[0].vs[24], 64);
    V3D_MatMultiply(&combined, &camera_->view, &back);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(back.m[i], shadow.m[i], 1e-4f) << i;
    // Once a frame: the second pass of the frame finds nothing pending.
    EXPECT_EQ(LevelDraw().framePending, 0);
    V3D_DestroyCamera(sun);
}

TEST_F(ShaderPathTest, DepthPassDrawsOpaqueBatchesWithTheLinearDepth) {
    levelwriter::Level l;
    l.shaderRefs = {levelwriter::Ref("textures/a/floor"), levelwriter::Ref("textures/a/glass")};
    levelwriter::AddQuad(&l, 0, 0, 0, 0, 1, 1, 0);
    levelwriter::AddQuad(&l, 1, 0, 1, 0, 2, 1, 0);
    l.lightmaps.push_back(levelwriter::FlatLightmap(10, 20, 30));
    levelwriter::AddSingleCluster(&l);
    ASSERT_NE(Setup(l, "textures/a/glass\n{\n{\nmap textures/a/glass.tga\nblendfunc blend\n}\n}\n"), nullptr);
    auto p = Place(level_);
    V3D_SetDepthPass(1);
    V3D_DrawInteriorLevel(level_, p.get(), camera_, 0.0f, 0);
    V3D_DrawInteriorLevelPass2(level_, p.get(), camera_, 0.0f);
    const std::vector<ProgramDraw> draws = ProgramDraws();
    // The floor once; the blended glass not at all.
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].vertex, "vs_level_depth");
    EXPECT_EQ(draws[0].pixel, "ps_depth");
    EXPECT_EQ(std::vector<float>(draws[0].vs[10], draws[0].vs[10] + 4),
              std::vector<float>({0, 0, -1.0f / camera_->farDist, 0}));
    V3D_SetDepthPass(0);
    ExpectNoProgramLeft(p.get());
}

TEST_F(ShaderPathTest, NormalPassColoursEachSurfaceByItsFirstTriangle) {
    ASSERT_NE(Setup(QuadLevel(2)), nullptr);
    auto p = Place(level_);
    V3D_SetLevelNormalPass(0);
    ASSERT_EQ(V3D_GetLevelNormalPass(), 1);
    V3D_DrawInteriorLevel(level_, p.get(), camera_, 0.0f, 0);
    const std::vector<ProgramDraw> draws = ProgramDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].vertex, "vs_level_normal");
    EXPECT_EQ(draws[0].pixel, "ps_level_normal");
    // The model-view in c0-c3, the projection's second copy in c4-c7.
    EXPECT_EQ(0, std::memcmp(draws[0].vs[0], p->modelView.m, 64));
    EXPECT_EQ(0, std::memcmp(draws[0].vs[4], camera_->projCopy.m, 64));
    // The writer's quads wind (0, 0), (1, 0), (1, 1): (p2 - p0) x (p1 - p0) = (0, 0, -1), so red and green
    // (0.5 x 255 = 127), blue 0, on every vertex.
    ASSERT_EQ(draws[0].data.size(), 12u * 32u);
    for (size_t v = 0; v < draws[0].data.size(); v += 32) {
        uint32_t colour;
        std::memcpy(&colour, &draws[0].data[v + 12], 4);
        EXPECT_EQ(colour, 0xFF7F7F00u) << v / 32;
    }
    // A second call without "off" toggles it back.
    V3D_SetLevelNormalPass(0);
    EXPECT_EQ(V3D_GetLevelNormalPass(), 0);
}

TEST(WaveTest, FunctionsAtHandValues) {
    struct Case {
        int function;
        float time, frequency, base, amplitude, phase, expected;
    } cases[] = {
        {0, 0.25f, 1, 1, 2, 0, 3},       // sine at a quarter: base + amplitude
        {0, 0, 1, 1, 2, 0.75f, -1},      // phase 0.75: the trough
        {1, 0.25f, 1, 1, 2, 0, 3},       // square, first half
        {1, 0.75f, 1, 1, 2, 0, -1},      // square, second half
        {2, 1.25f, 1, 0, 4, 0, 1},       // sawtooth: fraction 0.25
        {3, 0.25f, 1, 0, 4, 0, 3},       // inverse sawtooth
        {4, 0.125f, 1, 0, 1, 0, -0.5f},  // triangle rising: 4 x 0.125 - 1
        {4, 0.625f, 1, 0, 1, 0, 0.5f},   // triangle falling: 3 - 4 x 0.625
        {2, -0.25f, 1, 0, 4, 0, 3},      // negative time: fraction 0.75
        {5, 0.3f, 1, 7, 7, 0, 0},        // noise
    };
    for (const Case& c : cases)
        EXPECT_NEAR(V3D_EvalWave(c.function, c.time, c.frequency, c.base, c.amplitude, c.phase), c.expected, 1e-5f)
            << c.function << " at " << c.time;
}

TEST(TcModTest, MatricesAtHandValues) {
    V3DTCMOD mods[2] = {};
    V3DSHADERSTAGE stage{};
    stage.tcMods = mods;
    float m[2][3];
    struct Case {
        const char* name;
        V3DTCMOD first, second;
        int count;
        float time;
        float expected[2][3];
    } cases[] = {
        // 900 tenths a second for one second: a quarter turn about (0.5, 0.5).
        {"rotate", {V3D_TCMOD_ROTATE, 0, {900}}, {}, 1, 1, {{0, -1, 1}, {1, 0, 0}}},
        {"scale", {V3D_TCMOD_SCALE, 0, {2, 4}}, {}, 1, 0, {{2, 0, -0.5f}, {0, 4, -1.5f}}},
        // Negative speeds still give offsets in 0..1: frac(-0.25) = 0.75, frac(-1.5) = 0.5.
        {"scroll", {V3D_TCMOD_SCROLL, 0, {-0.25f, -1.5f}}, {}, 1, 1, {{1, 0, -0.75f}, {0, 1, 0.5f}}},
        // Sawtooth base 1 amplitude 2 at fraction 0.5: 2, so the texture is stretched by 1 / 2.
        {"stretch", {V3D_TCMOD_STRETCH, 2, {1, 2, 0, 1}}, {}, 1, 0.5f, {{0.5f, 0, 0.25f}, {0, 0.5f, 0.25f}}},
        {"transform", {V3D_TCMOD_TRANSFORM, 0, {1, 0, 0, 1, 0.25f, 0.5f}}, {}, 1, 0, {{1, 0, 0.25f}, {0, 1, 0.5f}}},
        // In order: scale by 2, then scroll u by 0.25.
        {"scale then scroll",
         {V3D_TCMOD_SCALE, 0, {2, 2}},
         {V3D_TCMOD_SCROLL, 0, {0.25f, 0}},
         2,
         1,
         {{2, 0, -0.75f}, {0, 2, -0.5f}}},
        // A stretch whose wave is 0 is left out.
        {"stretch by zero", {V3D_TCMOD_STRETCH, 2, {0, 0, 0, 1}}, {}, 1, 0.5f, {{1, 0, 0}, {0, 1, 0}}},
    };
    for (const Case& c : cases) {
        mods[0] = c.first;
        mods[1] = c.second;
        stage.tcModCount = c.count;
        V3D_LevelTcModMatrix(&stage, c.time, m);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(m[i][j], c.expected[i][j], 1e-5f) << c.name << " " << i << j;
    }
}

}  // namespace
