// Tests of the music and ambience theme players: pending switches, bleed, fade-out slots, overrides, the theme
// variables and the placement of a main theme's sounds; programs come from the archive writer in tools/.
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "platform/audio/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "sound/sound.h"
#include "sound/sound_mgr.h"
#include "sound/sound_program.h"
#include "sound/theme_player.h"
#include "sound/tests/sound_test_util.h"
#include "tools/sound_program_writer.h"

namespace {

using sound_tools::Code;
namespace Ops = SoundMgr::SoundLoopOps;

SoundWorldTable ThemeTable() {
    SoundWorldTable t{};
    SoundMgr::FillThemeEntries(&t);
    t.onInstanceEnded = [](int provider, void* owner, uint32_t id) {
        if (provider == SoundMgr::GetThemeProviderId())
            SoundMgr::OnThemeInstanceEnded(owner, id);
    };
    return t;
}
const SoundWorldTable kThemes = ThemeTable();

class ThemePlayerTest : public sound_test::ManagerFixture {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        // Every theme waits a long while: the instances stay until a test ends them.
        const std::string wait = Code().Op(4).I(600000).I(600000).Op(0).bytes();
        std::vector<std::pair<std::string, std::string>> programs;
        for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h"})
            programs.push_back({name, sound_tools::Program({{"x"}, wait, 3000.0f, {}})});
        dir_.Write("sounds/sonmarch._ar", sound_tools::Archive(programs));
        StartManager(&kThemes);
    }
    static SoundProgram* P(const char* name) { return SoundMgr::FindSoundDef(name); }
    static SoundProgram* ProgramOf(SoundInstanceId id) {
        const SoundProgramInstance* inst = SoundMgr::ResolveInstance(id);
        return inst ? inst->program : nullptr;
    }
    static void Run(SoundLoop& p, float seconds, float step = 0.1f) {
        for (float t = 0; t < seconds - 1e-4f; t += step)
            Ops::Tick(p, step, true);
    }
    static int FadingSlots(const SoundLoop& p) {
        int n = 0;
        for (const SoundLoopFade& f : p.fades)
            n += f.instance != 0;
        return n;
    }
    static int Variable(SoundInstanceId id, const SoundLoop& p, const char* name, float* asFloat = nullptr) {
        intptr_t value = 0;
        const int kind = SoundMgr::GetThemeVariable(SoundMgr::ResolveInstance(id), const_cast<SoundLoop*>(&p), name,
                                                    &value);
        if (asFloat) {
            const uint32_t bits = uint32_t(value);
            std::memcpy(asFloat, &bits, 4);
        }
        return kind == 0 ? int(value) : kind;
    }
};

TEST_F(ThemePlayerTest, CrossfadeWaitsAndMovingBackCancelsTheSwitch) {
    SoundLoop& m = SoundMgr::MusicLoop();
    Ops::SetTheme(m, P("a"), 0.0f, 0, 0, 1);
    Run(m, 0.1f);
    const SoundInstanceId a = m.currentInstance;
    ASSERT_EQ(ProgramOf(a), P("a"));

    // Into the next region: nothing changes until its 3 s crossfade ran out; back before then: no break at all.
    Ops::SetTheme(m, P("b"), 3.0f, 0, 0, 1);
    Run(m, 2.8f);
    EXPECT_EQ(m.currentInstance, a);
    Ops::SetTheme(m, P("a"), 3.0f, 0, 0, 1);
    Run(m, 5.0f);
    EXPECT_EQ(m.currentInstance, a);
    EXPECT_EQ(FadingSlots(m), 0);
    EXPECT_EQ(SoundMgr::CountInstances(), 1);

    // Staying: after 3 s the new theme starts and the old one goes to a fade-out slot, woken and out of the area.
    Ops::SetTheme(m, P("b"), 3.0f, 0, 0, 1);
    Run(m, 2.9f);
    EXPECT_EQ(m.currentInstance, a);
    SoundMgr::ResolveInstance(a)->wait = 5.0f;
    Run(m, 0.2f);
    EXPECT_EQ(ProgramOf(m.currentInstance), P("b"));
    EXPECT_EQ(m.fades[0].instance, a);
    EXPECT_EQ(SoundMgr::ResolveInstance(a)->wait, 0.0f);
    EXPECT_EQ(Variable(a, m, "isinarea"), 0);
    EXPECT_EQ(Variable(m.currentInstance, m, "isinarea"), 1);
}

TEST_F(ThemePlayerTest, BleedingThemeBecomesMainAndComesBackFromItsFadeSlot) {
    SoundLoop& m = SoundMgr::MusicLoop();
    Ops::SetTheme(m, P("a"), 0.0f, 0, 0, 1);
    Run(m, 0.1f);
    const SoundInstanceId a = m.currentInstance;

    // The neighbour's bleed zone: its theme starts as a bleed instance with the zone's weight.
    const SoundThemeBleedOffer towardB{P("b"), nullptr, 0.5f};
    SoundMgr::UpdateBleed(&towardB, 1);
    const SoundInstanceId b = m.bleed[0].instance;
    ASSERT_EQ(ProgramOf(b), P("b"));
    float range = 0;
    EXPECT_EQ(Variable(b, m, "bleedRange", &range), 2);
    EXPECT_FLOAT_EQ(range, 0.5f);

    // Entering it switches at once and the bleeding instance becomes the main theme.
    const int before = SoundMgr::CountInstances();
    Ops::SetTheme(m, P("b"), 3.0f, 0, 0, 1);
    EXPECT_EQ(m.currentInstance, b);
    EXPECT_EQ(m.bleed[0].program, nullptr);
    EXPECT_EQ(SoundMgr::CountInstances(), before);
    EXPECT_EQ(m.fades[0].instance, a);

    // Back into the first region's bleed zone: its instance is revived from the fade-out slot, not restarted.
    const SoundThemeBleedOffer towardA{P("a"), nullptr, 0.3f};
    SoundMgr::UpdateBleed(&towardA, 1);
    EXPECT_EQ(m.bleed[0].instance, a);
    EXPECT_EQ(FadingSlots(m), 0);
    EXPECT_EQ(Variable(a, m, "isinarea"), 1);

    // Not offered at the next update: the bleed instance fades out.
    SoundMgr::UpdateBleed(nullptr, 0);
    EXPECT_EQ(m.bleed[0].program, nullptr);
    EXPECT_EQ(m.fades[0].instance, a);
}

TEST_F(ThemePlayerTest, BleedSlotsKeepTheTwoStrongestOffers) {
    SoundLoop& m = SoundMgr::MusicLoop();
    for (auto [name, weight] : std::initializer_list<std::pair<const char*, float>>{{"b", 0.2f}, {"c", 0.6f}, {"d", 0.5f}})
        Ops::AddBleed(P(name), m, weight);
    EXPECT_EQ(m.bleed[0].program, P("d"));
    EXPECT_FLOAT_EQ(m.bleed[0].weight, 0.5f);
    EXPECT_EQ(m.bleed[1].program, P("c"));
    EXPECT_FLOAT_EQ(m.bleed[1].weight, 0.6f);
    Ops::AddBleed(P("e"), m, 0.4f);
    EXPECT_EQ(m.bleed[0].program, P("d"));
    EXPECT_EQ(m.bleed[1].program, P("c"));
    // The current theme and anything while an override is on are never offered.
    Ops::SetTheme(m, P("a"), 0.0f, 0, 0, 1);
    Run(m, 0.1f);
    Ops::AddBleed(P("a"), m, 0.9f);
    EXPECT_NE(m.bleed[0].program, P("a"));
    EXPECT_NE(m.bleed[1].program, P("a"));
}

TEST_F(ThemePlayerTest, SeventhFadeOutStopsTheOldest) {
    SoundLoop& m = SoundMgr::MusicLoop();
    const char* names[] = {"a", "b", "c", "d", "e", "f", "g"};
    std::vector<SoundInstanceId> ids;
    for (const char* name : names)
        ids.push_back(SoundMgr::PlaySound(P(name), nullptr, 1.0f, 255, SoundMgr::GetThemeProviderId(), &m));
    // All six filled in one frame: the seventh evicts slot 0.
    for (int i = 0; i < 6; ++i)
        Ops::FadeOut(m, ids[size_t(i)], P(names[i]));
    Ops::FadeOut(m, ids[6], P("g"));
    EXPECT_FALSE(SoundMgr::IsInstanceRunning(ids[0]));
    EXPECT_EQ(m.fades[0].instance, ids[6]);

    // With ages, the one with the largest time goes.
    Ops::Tick(m, 1.0f, true);
    m.fades[3].time = 5.0f;
    const SoundInstanceId oldest = m.fades[3].instance;
    const SoundInstanceId next = SoundMgr::PlaySound(P("h"), nullptr, 1.0f, 255, SoundMgr::GetThemeProviderId(), &m);
    EXPECT_EQ(Ops::TakeFadeSlot(m), 3);
    EXPECT_FALSE(SoundMgr::IsInstanceRunning(oldest));
    Ops::FadeOut(m, next, P("h"));

    // Past 10 s a fading instance without a slot sound is marked finishing and stays until it ends.
    Run(m, 10.5f, 0.5f);
    EXPECT_EQ(FadingSlots(m), 6);
    const SoundProgramInstance* left = SoundMgr::ResolveInstance(m.fades[0].instance);
    ASSERT_NE(left, nullptr);
    EXPECT_TRUE(left->flags & kInstanceFinishing);
    // Its end frees the slot.
    SoundMgr::StopInstance(m.fades[0].instance);
    EXPECT_EQ(m.fades[0].instance, 0u);
}

TEST_F(ThemePlayerTest, OverridesSilenceAndRestoreTheMainThemes) {
    SoundLoop& m = SoundMgr::MusicLoop();
    Ops::SetTheme(m, P("a"), 0.0f, 0, 0, 1);
    Run(m, 0.1f);
    const SoundInstanceId a = m.currentInstance;

    // The settings' silence: lower override on with no program, then off with restart (a new instance).
    Ops::Update(m, 1, nullptr, 0, 1);
    EXPECT_EQ(m.currentInstance, 0u);
    EXPECT_EQ(m.currentProgram, P("a"));
    EXPECT_EQ(m.fades[0].instance, a);
    Ops::Update(m, 0, nullptr, 0, 1);
    EXPECT_EQ(ProgramOf(m.currentInstance), P("a"));
    EXPECT_NE(m.currentInstance, a);

    // Upper over lower: the lower one's instance fades; switching the upper off starts the lower program again.
    Ops::Update(m, 1, P("b"), 0, 1);
    const SoundInstanceId lower = m.lower.instance;
    ASSERT_EQ(ProgramOf(lower), P("b"));
    Ops::UpdateTop(m, 1, P("c"), 0, 1);
    EXPECT_EQ(ProgramOf(m.upper.instance), P("c"));
    EXPECT_EQ(m.lower.instance, 0u);
    EXPECT_EQ(m.lower.program, P("b"));
    Ops::UpdateTop(m, 0, nullptr, 0, 1);
    EXPECT_EQ(ProgramOf(m.lower.instance), P("b"));
    EXPECT_NE(m.lower.instance, lower);
    EXPECT_EQ(m.upper.program, nullptr);
    Ops::Update(m, 0, nullptr, 0, 1);
    EXPECT_EQ(ProgramOf(m.currentInstance), P("a"));
}

TEST_F(ThemePlayerTest, OneShotOverrideEndsWithItsInstance) {
    SoundLoop& m = SoundMgr::MusicLoop();
    Ops::SetTheme(m, P("a"), 0.0f, 0, 0, 1);
    Run(m, 0.1f);
    SoundMgr::SetMusicOverride(1, P("b"), kOverrideOneShot);
    ASSERT_EQ(m.currentInstance, 0u);
    SoundMgr::StopInstance(m.lower.instance);
    EXPECT_EQ(m.lower.active, 0);
    EXPECT_EQ(m.lower.program, nullptr);
    EXPECT_EQ(ProgramOf(m.currentInstance), P("a"));

    // One-shot upper over an active lower: its end starts the lower program again.
    SoundMgr::SetMusicOverride(1, P("b"), 0);
    SoundMgr::SetMusicTopOverride(1, P("c"), kOverrideOneShot);
    SoundMgr::StopInstance(m.upper.instance);
    EXPECT_EQ(m.upper.active, 0);
    EXPECT_EQ(ProgramOf(m.lower.instance), P("b"));
}

TEST_F(ThemePlayerTest, RegionChangeDropsOnlyOverridesWithFlag2) {
    SoundLoop& m = SoundMgr::MusicLoop();
    Ops::SetTheme(m, P("a"), 0.0f, 0, 0, 1);
    Run(m, 0.1f);
    Ops::Update(m, 1, P("b"), kOverrideDropOnTheme, 1);
    Ops::UpdateTop(m, 1, P("c"), 0, 1);
    Ops::SetTheme(m, P("d"), 1.0f, 0, 0, 1);
    EXPECT_EQ(m.lower.active, 0);
    EXPECT_EQ(m.lower.program, nullptr);
    EXPECT_EQ(m.upper.active, 1);
    EXPECT_EQ(m.upper.program, P("c"));
    // While the upper override holds, the switch starts nothing.
    Run(m, 1.1f);
    EXPECT_EQ(m.currentProgram, P("d"));
    EXPECT_EQ(m.currentInstance, 0u);
}

TEST_F(ThemePlayerTest, OtherOwnersAndNamesGoToTheGameProvider) {
    SoundMgr::SetVariableProvider([](void* instance, void* owner, const char*, intptr_t* value) {
        *value = instance == nullptr && owner == nullptr ? 7 : -7;
        return 0;
    });
    SoundLoop& m = SoundMgr::MusicLoop();
    intptr_t value = 0;
    EXPECT_EQ(SoundMgr::GetThemeVariable(nullptr, &m, "weather", &value), 0);
    EXPECT_EQ(value, 7);
    int stranger = 0;
    EXPECT_EQ(SoundMgr::GetThemeVariable(nullptr, &stranger, "isinarea", &value), 0);
    EXPECT_EQ(value, 7);
    SoundMgr::SetVariableProvider(nullptr);
}

// The placement generator written out on its own: state = state x 134775813 + 1, u = state / 2^32.
struct PlacementLcg {
    uint32_t state = 8675309u;
    float Next() {
        state = state * 134775813u + 1u;
        return float(double(state) / 4294967296.0);
    }
};

TEST_F(ThemePlayerTest, PlacementDrawsFromItsOwnGenerator) {
    SoundLoop& m = SoundMgr::MusicLoop();
    Ops::SetTheme(m, P("a"), 0.0f, 0, 0, 1);
    Run(m, 0.1f);
    const double listener[3] = {1000, 2000, 0};
    const float forward[3] = {0, 1, 0}, up[3] = {0, 0, 1}, still[3] = {0, 0, 0};
    SoundMgr::SetListener(listener, still, forward, up);

    float point[3];
    EXPECT_EQ(SoundMgr::PlaceThemeSound(m.currentInstance, 0, point), 0);  // no region yet
    // A box around the listener: the first try lands.
    SoundThemeArea area{{0, 0, 0}, {2000, 4000, 100}, 0.0f, 10000.0f, 0, 0, {}, {}};
    SoundMgr::SetThemeArea(&area);
    PlacementLcg lcg;
    ASSERT_EQ(SoundMgr::PlaceThemeSound(0, m.currentInstance, point), 1);  // a spawned child of the main theme
    const float u1 = lcg.Next(), u2 = lcg.Next(), u3 = lcg.Next();
    EXPECT_FLOAT_EQ(point[0], 2000.0f * u1);
    EXPECT_FLOAT_EQ(point[1], 4000.0f * u2);
    EXPECT_FLOAT_EQ(point[2], 100.0f * u3);
    EXPECT_EQ(SoundMgr::PlaceThemeSound(12345, 0, point), 0);  // not a main theme

    // A box far away: four tries fail and the point lies in the octahedron within the far distance.
    area = SoundThemeArea{{90000, 90000, 0}, {91000, 91000, 10}, 100.0f, 500.0f, 0, 0, {}, {}};
    SoundMgr::SetThemeArea(&area);
    ASSERT_EQ(SoundMgr::PlaceThemeSound(m.currentInstance, 0, point), 1);
    for (int i = 0; i < 12; ++i)
        lcg.Next();
    const float e = 2 * lcg.Next() - 1, across = 1 - std::fabs(e);
    const float h = across * (2 * lcg.Next() - 1), b = across - std::fabs(h);
    const float z = b * (2 * lcg.Next() - 1), r = 100.0f + 400.0f * lcg.Next();
    EXPECT_FLOAT_EQ(point[0], float(1000.0 + double(r * e)));
    EXPECT_FLOAT_EQ(point[1], float(2000.0 + double(r * h)));
    EXPECT_FLOAT_EQ(point[2], r * z);
    EXPECT_LE(std::fabs(point[0] - 1000) + std::fabs(point[1] - 2000) + std::fabs(point[2]), 500.0f + 0.01f);

    // A whole-interior region while inside it places nothing.
    area.wholeInterior = area.inInterior = 1;
    SoundMgr::SetThemeArea(&area);
    EXPECT_EQ(SoundMgr::PlaceThemeSound(m.currentInstance, 0, point), 0);
}

}  // namespace
