// Tests of the directional sound groups on the recording backend: the list file's group section, sectors, the
// one-second delay, the group sound with its mute and restore fades, the play-time check and the schedule.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/file_layer.h"
#include "platform/audio/record/record_backend.h"
#include "platform/os/temp_dir.h"
#include "sound/directional_groups.h"
#include "sound/sound.h"
#include "sound/sound_mgr.h"
#include "sound/sound_program.h"
#include "sound/tests/sound_test_util.h"
#include "tools/sound_program_writer.h"

namespace {

constexpr const char* kMember = "sounds\\crowd\\cheer.wav";
constexpr const char* kGroupSound = "sounds\\crowd\\roar.wav";
constexpr double kPi = 3.14159265358979323846;

SoundWorldTable GroupTable() {
    SoundWorldTable t{};
    SoundMgr::FillGroupEntries(&t);
    return t;
}
const SoundWorldTable kGroups = GroupTable();

class DirectionalGroupsTest : public sound_test::ManagerFixture {
protected:
    void SetUp() override {
        ManagerFixture::SetUp();
        for (const char* file : {"sounds/crowd/cheer.wav", "sounds/crowd/roar.wav"})
            dir_.Write(file, std::string("RIFF") + std::string(60, 'x'));
        const std::string wait = sound_tools::Code().Op(4).I(1000).I(1000).Op(0).bytes();
        dir_.Write("sounds/sonmarch._ar",
                   sound_tools::Archive({{"p", sound_tools::Program({{"x"}, wait, 3000.0f, {}})}}));
        sound_tools::ListFile list;
        list.groups.push_back({5, 100.0f, -1, "crowd_roar.wav", {"crowd_cheer.wav", "crowd_boo.wav", "crowd_clap.wav"}});
        dir_.Write("sounds/sndprogs._fl", list.Text());
        StartManager(&kGroups);
        const double origin[3] = {0, 0, 0};
        const float forward[3] = {0, 1, 0}, up[3] = {0, 0, 1}, still[3] = {0, 0, 0};
        SoundMgr::SetListener(origin, still, forward, up);
    }
    // A looping member at a bearing (degrees from +y towards +x) and distance from the listener at the origin.
    static SoundHandle PlayAt(double bearing, double distance, const char* name = kMember) {
        const float at[3] = {float(distance * std::sin(bearing * kPi / 180.0)),
                             float(distance * std::cos(bearing * kPi / 180.0)), 0.0f};
        return SoundMgr::PlayFile3D(at, name, -1, 1, 200, 100.0f, 5000.0f, 0, 0);
    }
    static DirectionalGroup* Group() { return SoundMgr::GroupAt(0); }
};

TEST_F(DirectionalGroupsTest, ListFileSectionMakesOneGroupWithThreeMembers) {
    ASSERT_EQ(SoundMgr::GroupCount(), 1);
    EXPECT_EQ(Group()->threshold, 5);
    EXPECT_FLOAT_EQ(Group()->minDistance, 100.0f);
    EXPECT_EQ(Group()->dominantSector, -1);
    // Members are known under their normalised file names; others are not.
    for (const char* name : {"sounds\\crowd\\cheer.wav", "sounds\\crowd\\boo.wav", "sounds\\crowd\\clap.wav"}) {
        int found = 0;
        const float at[3] = {1000, 0, 0};
        EXPECT_EQ(SoundMgr::CheckGroupMember(at, name, 100.0f, &found), nullptr);
        EXPECT_EQ(found, 1) << name;
    }
    int found = 0;
    const float at[3] = {1000, 0, 0};
    SoundMgr::CheckGroupMember(at, "crowd_cheer.wav", 100.0f, &found);
    EXPECT_EQ(found, 0);
}

TEST_F(DirectionalGroupsTest, SectorsFollowTheBearingAndSkipTheNearRadius) {
    struct Row {
        double bearing;
        double distance;
        float factor;
        int sector;
    };
    const Row rows[] = {
        {20, 1000, 1.0f, 0},  {60, 1000, 1.0f, 1},  {112.5, 1000, 1.0f, 2}, {150, 1000, 1.0f, 3},
        {200, 1000, 1.0f, 4}, {250, 1000, 1.0f, 5}, {290, 1000, 1.0f, 6},   {340, 1000, 1.0f, 7},
        // Within 1.5 x 100 x factor of the listener: no sector (1.8 x before the group sound plays).
        {112.5, 149, 1.0f, -1}, {112.5, 170, 1.2f, -1}, {112.5, 170, 1.0f, 2},
    };
    for (const Row& r : rows) {
        const float at[3] = {float(r.distance * std::sin(r.bearing * kPi / 180.0)),
                             float(r.distance * std::cos(r.bearing * kPi / 180.0)), 0.0f};
        EXPECT_EQ(SoundMgr::SectorOf(at, nullptr, 100.0f, r.factor), r.sector) << r.bearing << " " << r.distance;
    }
}

TEST_F(DirectionalGroupsTest, ThreeMembersInOneSectorAreReplacedByTheGroupSound) {
    const SoundHandle members[3] = {PlayAt(100, 1000), PlayAt(112, 2000), PlayAt(125, 3000)};
    for (SoundHandle h : members)
        ASSERT_NE(h, 0u);
    // Weighted count 6 in sector 2 exceeds 5 at once, but the group sound waits for more than a second.
    for (int i = 0; i < 2; ++i)
        SoundMgr::UpdateGroups(0.5f);
    EXPECT_EQ(Group()->dominantSector, 2);
    EXPECT_EQ(Group()->groupSound, 0u);
    SoundMgr::UpdateGroups(0.1f);
    const SoundHandle group = Group()->groupSound;
    ASSERT_NE(group, 0u);

    // Bearing 112.5 at the root mean square distance of the three.
    const float rms = float(std::sqrt((1000.0 * 1000 + 2000.0 * 2000 + 3000.0 * 3000) / 3.0));
    float at[3];
    ASSERT_TRUE(Sound_Get3DPosition(group, at));
    EXPECT_NEAR(std::atan2(at[0], at[1]) * 180.0 / kPi, 112.5, 0.01);
    EXPECT_NEAR(std::hypot(at[0], at[1]), rms, rms * 1e-3);
    EXPECT_EQ(Sound_GetVolume(group), 255);
    HandleFade* in = Sound_FindFade(group);
    ASSERT_NE(in, nullptr);
    EXPECT_FLOAT_EQ(in->endFactor, 1.0f);
    // The three fade out over 0.5 s, kept, and are the group's members.
    for (SoundHandle h : members) {
        HandleFade* out = Sound_FindFade(h);
        ASSERT_NE(out, nullptr);
        EXPECT_FLOAT_EQ(out->endFactor, 0.0f);
        EXPECT_FLOAT_EQ(out->time, 0.5f);
        EXPECT_TRUE(out->flags & 0x02);
    }
    EXPECT_EQ(std::vector<SoundHandle>(Group()->members, Group()->members + 3),
              std::vector<SoundHandle>(members, members + 3));

    // A new member beside the dominant sector joins muted; one inside its near radius does not.
    const SoundHandle late = PlayAt(150, 1500);
    ASSERT_NE(late, 0u);
    EXPECT_EQ(Sound_GetVolume(late), 200);  // its nominal volume, held at factor 0 by its fade
    EXPECT_FLOAT_EQ(Sound_FindFade(late)->endFactor, 0.0f);
    EXPECT_EQ(Group()->members[3], late);
    const SoundHandle close = PlayAt(112.5, 140);
    EXPECT_EQ(Sound_FindFade(close), nullptr);

    // Once the members are gone the group returns to idle: the group sound fades out to a stop.
    for (SoundHandle h : {members[0], members[1], members[2], late, close})
        SoundMgr::StopSound(h);
    SoundMgr::UpdateGroups(0.1f);
    EXPECT_EQ(Group()->groupSound, 0u);
    HandleFade* fadeOut = Sound_FindFade(group);
    ASSERT_NE(fadeOut, nullptr);
    EXPECT_FLOAT_EQ(fadeOut->endFactor, 0.0f);
    EXPECT_TRUE(fadeOut->flags & 0x01);
}

TEST_F(DirectionalGroupsTest, TiedSectorsGoToTheHigherOne) {
    Group()->threshold = 3;
    std::vector<SoundHandle> tied;
    for (double bearing : {50.0, 70.0, 280.0, 300.0})
        tied.push_back(PlayAt(bearing, 1000));
    SoundMgr::UpdateGroup(Group(), kGroupSound, 0.1f);
    EXPECT_EQ(Group()->dominantSector, 6);
    for (SoundHandle h : tied)
        SoundMgr::StopSound(h);
}

TEST_F(DirectionalGroupsTest, NinthSoundOfASectorIsNotCounted) {
    for (int i = 0; i < 9; ++i)
        ASSERT_NE(PlayAt(100 + i, 1000 + 10 * i), 0u);
    // Eight count: 16 in sector 2 (a ninth would make it 18).
    Group()->threshold = 16;
    SoundMgr::UpdateGroup(Group(), kGroupSound, 0.1f);
    EXPECT_EQ(Group()->dominantSector, -1);
    Group()->threshold = 15;
    SoundMgr::UpdateGroup(Group(), kGroupSound, 0.1f);
    EXPECT_EQ(Group()->dominantSector, 2);
}

TEST_F(DirectionalGroupsTest, FifteenGroupsAFrameInListOrder) {
    SoundMgr::ClearGroups();
    std::vector<DirectionalGroup*> groups;
    for (int i = 0; i < 40; ++i)
        groups.push_back(SoundMgr::AddGroup(("g" + std::to_string(i)).c_str(), 5, 100.0f, -1));
    SoundMgr::AddGroupMember(groups[0], kMember);
    // The groups (numbered from 1) updated since the last call, in list order.
    auto updated = [&] {
        std::vector<int> out;
        for (int i = 0; i < 40; ++i)
            if (groups[size_t(i)]->dominantSector == -1)
                out.push_back(i + 1);
        for (DirectionalGroup* g : groups)
            g->dominantSector = 99;
        return out;
    };
    updated();
    SoundMgr::UpdateGroups(0.1f);  // the first frame starts at the third group
    EXPECT_EQ(updated(), (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}));
    SoundMgr::SetGroupScheduleStart(30);
    SoundMgr::UpdateGroups(0.1f);
    EXPECT_EQ(updated(), (std::vector<int>{1, 2, 3, 4, 5, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40}));  // 31-40, then 1-5
    EXPECT_EQ(SoundMgr::GroupScheduleStart(), 5);
    // Fewer groups than a frame's share: each once, and the next frame starts where this one did.
    SoundMgr::ClearGroups();
    DirectionalGroup* only = SoundMgr::AddGroup("g", 5, 100.0f, -1);
    SoundMgr::AddGroupMember(only, kMember);
    only->dominantSector = 99;
    SoundMgr::UpdateGroups(0.1f);
    EXPECT_EQ(only->dominantSector, -1);
    EXPECT_EQ(SoundMgr::GroupScheduleStart(), 0);
}

}  // namespace
