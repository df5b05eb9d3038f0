// The shared entity helpers: angles (the wrap's half-open range, one correction only, non-finite angles read as 0),
// the UID classes at their boundaries, the skin palette pair, the view tests, the option test, the removal hand-off
// and the actor's attackable, dead and conformance-reset helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "game/entities/actor.h"
#include "game/entities/actor_utils.h"
#include "game/entities/entity_links.h"
#include "render/image_readers.h"
#include "render/v3d_format.h"
#include "scene/visibility/tests/view_test_support.h"

namespace {

// Drives the helpers with tables of inputs and exact answers, chosen mostly where an answer flips:
// the last value on one side of a limit and the first on the other. EXPECT lets a loop go on to
// its next row after a mismatch, with the failing input streamed into the message, while ASSERT
// guards values that later lines dereference or index. Most tests build their own data and share
// nothing. The two that replace application hooks use a fixture that copies the link tables first
// and writes them back afterwards.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(AngleHelpers, WrapDifferenceAndSignedForm) {
    struct Row {
        float a;
        float wrapped;
    };
    // Whole turns are removed however many there are: 7300 - 2 x 3600 = 100 and -3700 + 2 x 3600 =
    // 3500. For -1e-6f the sum 3599.999999 is not representable as a float and rounds to 3600,
    // which lies outside the range, so 0 is expected.
    const Row wraps[] = {{-10, 3590}, {3600, 0},          {0, 0},    {7300, 100}, {-3700, 3500},
                         {-1e-6f, 0}, {3599.5f, 3599.5f}, {kNaN, 0}, {kInf, 0},   {-kInf, 0}};
    for (const Row& r : wraps) {
        EXPECT_EQ(WrapAngle3600(r.a), r.wrapped) << r.a;
        if (r.a != -1e-6f) {  // a double keeps 3599.999999 there
            EXPECT_EQ(WrapAngle3600d(double(r.a)), double(r.wrapped)) << r.a;
        }
    }
    // The tiny negative angle that rounds up to a full turn, at double precision.
    EXPECT_EQ(WrapAngle3600d(-1e-13), 0.0);

    struct Pair {
        float a, b, difference;
    };
    // One correction only: 7300 - 0 comes back as 3700, not 100.
    const Pair differences[] = {{3500, 100, -200}, {100, 3500, 200},  {1800, 0, 1800}, {0, 1800, -1800},
                                {7300, 0, 3700},   {kNaN, 100, -100}, {100, kInf, 100}};
    // 3500 - 100 = 3400 is over half a turn, so 3600 comes off and leaves -200. Exactly 1800 and
    // -1800 both stay as they are, so the sign at half a turn depends on the order of the
    // operands.
    for (const Pair& p : differences)
        EXPECT_EQ(AngleDifference(p.a, p.b), p.difference) << p.a << " - " << p.b;

    // Past half a turn the sign flips: 1801 - 3600 = -1799. Both ends, 1800 and -1800, are kept
    // unchanged.
    const Row signedForms[] = {{1801, -1799}, {-1801, 1799}, {1800, 1800}, {-1800, -1800},
                               {5000, 1400},  {kNaN, 0},     {-kInf, 0}};
    for (const Row& r : signedForms)
        EXPECT_EQ(SignedAngle(r.a), r.wrapped) << r.a;
}

TEST(AngleHelpers, RadiansFromTenthsAndDegrees) {
    EXPECT_NEAR(TenthsToRadians(1800), std::numbers::pi, 1e-6);
    EXPECT_NEAR(TenthsToRadians(-900), -std::numbers::pi / 2, 1e-6);
    EXPECT_NEAR(DegreesToRadians(180), std::numbers::pi, 1e-6);
    EXPECT_EQ(TenthsToRadians(kNaN), 0.0f);
    EXPECT_EQ(DegreesToRadians(-kInf), 0.0f);
}

TEST(UidClasses, HighWordBoundaries) {
    struct Row {
        uint32_t high;
        bool player, companion;
    };
    // The rows sit on both sides of each limit: 0x9FFFFFFF is the last player value, 0xB0000000
    // the first companion value, and the 0xA range between them belongs to neither class.
    const Row rows[] = {{0, true, false},
                        {0x9FFFFFFFu, true, false},
                        {0xA0000000u, false, false},
                        {0xAFFFFFFFu, false, false},
                        {0xB0000000u, false, true},
                        {0xFFFFFFFFu, false, true}};
    for (const Row& r : rows) {
        const Actor a(UID{7, r.high}, kEntityCharacter);
        EXPECT_EQ(IsPlayerUID(&a), r.player) << std::hex << r.high;
        EXPECT_EQ(IsCompanionUID(&a), r.companion) << std::hex << r.high;
    }
    // The cast gives the null pointer its entity type; a null entity belongs to neither class.
    EXPECT_FALSE(IsPlayerUID(static_cast<const SceneInstance*>(nullptr)));
    EXPECT_FALSE(IsCompanionUID(static_cast<const SceneInstance*>(nullptr)));
    // Equality needs both words: the second pair differs only in the high word, the third only in
    // the low one.
    EXPECT_TRUE(UID({1, 2}) == UID({1, 2}));
    EXPECT_FALSE(UID({1, 2}) == UID({1, 3}));
    EXPECT_FALSE(UID({2, 2}) == UID({1, 2}));
}

// Returns a pointer into the format table, so the caller must not free it. It is null when the
// table has no such format, which the palette test checks before making palettes.
const V3DPIXELDESC* Argb() {
    int count = 0;
    const V3DFORMAT* table = V3D_GetFormatTable(&count);
    for (int i = 0; i < count; ++i)
        if (table[i].code == V3D_FMT_A8R8G8B8)
            return &table[i].desc;
    return nullptr;
}

struct PaletteDeleter {
    void operator()(V3DPALETTE* p) const { V3D_FreePalette(p); }
};
using Palette = std::unique_ptr<V3DPALETTE, PaletteDeleter>;

TEST(SkinPalette, IndexesAbove255ReadTheExtendedPalette) {
    ASSERT_NE(Argb(), nullptr);
    Palette main(V3D_NewPalette(Argb())), extended(V3D_NewPalette(Argb()));
    ASSERT_TRUE(main && extended);
    // Entry 44 is set differently in each palette, so a lookup in the wrong one shows. The first
    // component lands in the lowest byte: 1, 2, 3, 4 reads back as 0x04030201.
    V3D_SetPaletteColor(44, main.get(), 1, 2, 3, 4);
    V3D_SetPaletteColor(44, extended.get(), 0x10, 0x20, 0x30, 0x40);
    V3D_SetPaletteColor(255, extended.get(), 0xAA, 0xBB, 0xCC, 0xDD);
    // The pair is given raw pointers; main and extended keep ownership and must outlive it.
    const SkinPalettes pair{main.get(), extended.get()};
    struct Row {
        int32_t index;
        uint32_t packed;
    };
    // Index 300 reads extended entry 300 - 256 = 44 and 511 reads entry 255. 512 and -1 fall
    // outside both palettes and give opaque white.
    const Row rows[] = {
        {44, 0x04030201u}, {300, 0x40302010u}, {511, 0xDDCCBBAAu}, {512, 0xFFFFFFFFu}, {-1, 0xFFFFFFFFu}};
    for (const Row& r : rows)
        EXPECT_EQ(GetSkinPaletteColorPacked(r.index, pair), r.packed) << r.index;
    // Without the extended palette its entries read opaque white; the default palette still answers.
    const SkinPalettes mainOnly{main.get(), nullptr};
    EXPECT_EQ(GetSkinPaletteColorPacked(300, mainOnly), 0xFFFFFFFFu);
    EXPECT_EQ(GetSkinPaletteColorPacked(44, mainOnly), 0x04030201u);
}

TEST(ViewTests, SphereAndPointAgainstALevelCamera) {
    // At the origin looking along +x, 90 degrees wide and high, near 5, far 1000.
    std::unique_ptr<V3DCAMERA, vtest::CameraDeleter> camera(vtest::PerspectiveCamera(200, 200, 900, 900, 5, 1000));
    V3D_UpdateCamera(camera.get());
    struct Row {
        float centre[3];
        float radius;
        bool inView;
    };
    // At distance 100 a side plane lies 50 / sqrt(2) = 35.4 units from (100, 150, 0) and from (100, 0, 150).
    const Row rows[] = {{{100, 0, 0}, 1, true},     {{-50, 0, 0}, 10, false},   {{-50, 0, 0}, 60, true},
                        {{1010, 0, 0}, 5, false},   {{1010, 0, 0}, 20, true},   {{100, 150, 0}, 30, false},
                        {{100, 150, 0}, 40, true},  {{100, 0, 150}, 30, false}, {{kNaN, 0, 0}, 10, false},
                        {{100, 0, 0}, kNaN, false}, {{100, 0, 0}, kInf, false}};
    // A sphere counts as soon as part of it crosses a plane. The centre at x = -50 is 55 behind
    // the near plane, so radius 10 misses and 60 reaches; x = 1010 is 10 past the far plane, so 5
    // misses and 20 reaches. A non-finite centre or radius is out of view, even an infinite
    // radius.
    for (const Row& r : rows)
        EXPECT_EQ(IsSphereInView(r.centre, camera.get(), r.radius), r.inView)
            << r.centre[0] << " " << r.centre[1] << " " << r.centre[2] << " r " << r.radius;
    // At x = 100 the view reaches 100 to each side, so y = 10 is inside and y = 150 outside.
    const float ahead[3] = {100, 10, -10}, behind[3] = {-100, 0, 0}, wide[3] = {100, 150, 0};
    EXPECT_TRUE(IsPointOnScreen(camera.get(), ahead));
    EXPECT_FALSE(IsPointOnScreen(camera.get(), behind));
    EXPECT_FALSE(IsPointOnScreen(camera.get(), wide));
    EXPECT_FALSE(IsSphereInView(ahead, nullptr, 10));
    EXPECT_FALSE(IsPointOnScreen(nullptr, ahead));
}

// The application links: restored after each test.
class LinkedHelpers : public ::testing::Test {
protected:
    // Copies both link tables by value before the test body changes them. The list is static and
    // outlives each fixture object, so it has to be emptied here.
    void SetUp() override {
        shell_ = EntityShell();
        resources_ = ResourceLink();
        queued_.clear();
    }
    // Without this the hooks installed by one test would still answer in the next.
    void TearDown() override {
        EntityShell() = shell_;
        ResourceLink() = resources_;
    }
    EntityShellLinks shell_;
    ResourceLinks resources_;
    // Static because the hook that fills it is a lambda without captures, which cannot reach a
    // fixture instance.
    static inline std::vector<std::pair<AnimationSet*, V3DCLIP*>> queued_;
};

TEST_F(LinkedHelpers, OptionTestSharesABitWithTheOptionWord) {
    // With no option source every option reads as off, even for a mask of all bits.
    EntityShell().optionFlags = nullptr;
    EXPECT_FALSE(IsOptionOn(0xFFFFFFFFu));
    // The word holds bits 0x4000 and 0x20. Mask 0x60 passes because one shared bit is enough; 0x40
    // shares none, and an empty mask can never match.
    EntityShell().optionFlags = [] { return uint32_t(0x4020); };
    EXPECT_TRUE(IsOptionOn(0x20));
    EXPECT_TRUE(IsOptionOn(0x60));
    EXPECT_FALSE(IsOptionOn(0x40));
    EXPECT_FALSE(IsOptionOn(0));
}

TEST_F(LinkedHelpers, AnimationRemovalGoesToTheLinkedQueue) {
    ResourceLink().queueAnimationForRemoval = nullptr;
    QueueAnimationForRemoval(nullptr, nullptr);  // nothing linked: nothing happens
    ResourceLink().queueAnimationForRemoval = [](AnimationSet* set, V3DCLIP* clip) { queued_.emplace_back(set, clip); };
    // Made-up addresses used only as identities: they are stored and compared, and must never be
    // dereferenced on the way.
    auto* set = reinterpret_cast<AnimationSet*>(0x10);
    auto* clip = reinterpret_cast<V3DCLIP*>(0x20);
    QueueAnimationForRemoval(set, clip);
    ASSERT_EQ(queued_.size(), 1u);
    EXPECT_EQ(queued_[0].first, set);
    EXPECT_EQ(queued_[0].second, clip);
}

TEST(ActorHelpers, AttackableDeadAndConformanceReset) {
    struct Row {
        uint32_t flags, stateFlags;
        bool attackable;
    };
    // Either bit alone blocks an attack: 0x800000 in flags or 0x2000000 in stateFlags. The fourth
    // row sets every flag below the first and every state bit except the second, and the actor
    // stays attackable.
    const Row rows[] = {{0, 0, true},
                        {0x800000u, 0, false},
                        {0, 0x2000000u, false},
                        {0x7FFFFFu, 0xFDFFFFFFu, true},
                        {0x800000u, 0x2000000u, false}};
    for (const Row& r : rows) {
        Actor a(UID{1, 2}, kEntityCharacter);
        a.flags = r.flags;
        a.stateFlags = r.stateFlags;
        EXPECT_EQ(a.IsAttackable(), r.attackable) << std::hex << r.flags << " " << r.stateFlags;
    }
    // Either of 0x100 and 0x200 means dead, alone or together; 0x1 and 0x400 do not count.
    const uint32_t deadFlags[] = {0x100, 0x200, 0x300, 0x1, 0x400};
    const bool dead[] = {true, true, true, false, false};
    for (size_t i = 0; i < std::size(deadFlags); ++i) {
        Actor a(UID{1, 2}, kEntityCharacter);
        a.animationFlags = deadFlags[i];
        EXPECT_EQ(a.IsDead(), dead[i]) << std::hex << deadFlags[i];
    }

    Actor a(UID{1, 2}, kEntityCharacter);
    // A reset with false clears 0x1, leaves the unrelated 0x8 alone (0x9 becomes 0x8) and sets the
    // failure count to 4.
    a.conformanceState = 0x1 | 0x8;
    a.conformanceFailures = 0;
    a.ResetConformance(false);
    EXPECT_EQ(a.conformanceState, 0x8);
    EXPECT_EQ(a.conformanceFailures, 4);
    // A reset with true replaces 0x1 by 0x2, after which the actor reports itself as failing. The
    // failure count is still the 4 left by the first reset when this call starts.
    a.conformanceState = 0x1;
    a.ResetConformance(true);
    EXPECT_EQ(a.conformanceState, 0x2);
    EXPECT_TRUE(a.ConformanceFailing());
}

}  // namespace
