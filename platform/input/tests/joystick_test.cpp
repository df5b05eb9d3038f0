// The controller records on SDL's virtual joysticks (the real backend, no display) and on the fake backend.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/input/fake/fake_joystick.h"
#include "platform/input/v3d_joystick.h"

namespace {

class SdlJoystickTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The hint comes before the subsystem starts, because SDL picks its joystick drivers while
        // starting.
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        // Null selects SDL's joystick layer for the next V3D_JoystickInit, whatever an earlier
        // test had chosen.
        V3D_JoystickSetBackend(nullptr);
    }
    void TearDown() override {
        // The module lets go of its devices first, then the test's own handles are closed, then
        // the devices are detached. All of this needs the joystick subsystem still running, so
        // quitting it comes last.
        V3D_JoystickShutdown();
        for (SDL_Joystick* j : opened_)
            SDL_JoystickClose(j);
        // Counts down because detaching a device moves the later ones to lower indices. With
        // virtual devices at 0 and 1, going upward would detach 0, move the other one to 0 and
        // then miss it at 1.
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
            if (SDL_JoystickIsVirtual(i))
                SDL_JoystickDetachVirtual(i);
        // Balances the start in SetUp. SDL counts starts, and the backend adds none here because
        // it finds the subsystem already running.
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    // A virtual device; the test's own handle to set its readings.
    SDL_Joystick* Attach(const char* name, int axes, int buttons, int hats) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = Uint16(axes);
        desc.nbuttons = Uint16(buttons);
        desc.nhats = Uint16(hats);
        desc.name = name;
        // Gives a device index, negative on failure. The index holds only until devices come or
        // go, so the test keeps the opened handle instead.
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        // SDL shares one reference-counted joystick per device, so readings set through this
        // handle are the ones the module polls.
        SDL_Joystick* j = SDL_JoystickOpen(index);
        EXPECT_NE(j, nullptr) << SDL_GetError();
        opened_.push_back(j);
        return j;
    }
    // The record index of a device by name (-1 when absent).
    static int Find(const char* name) {
        // Looks by name because real controllers on the machine can take the lower indices.
        for (int i = 0; i < V3D_JoystickGetCount(); ++i)
            if (std::string(V3D_JoystickGetName(i)) == name)
                return i;
        return -1;
    }
    // Debouncing counts polls and not time, so a test can step through frames without waiting.
    static void Polls(int n) {
        for (int i = 0; i < n; ++i)
            V3D_JoystickPoll();
    }
    // One open reference for each Attach, given back in TearDown.
    std::vector<SDL_Joystick*> opened_;
};

TEST_F(SdlJoystickTest, NoControllerLeavesTheModuleStopped) {
    // The test needs a machine without devices; a real controller would make V3D_JoystickInit
    // succeed.
    if (SDL_NumJoysticks() > 0)
        GTEST_SKIP() << "a real controller is attached";
    EXPECT_EQ(V3D_JoystickInit(nullptr), 0);
    EXPECT_EQ(V3D_JoystickIsStarted(), 0);
    EXPECT_EQ(V3D_JoystickGetCount(), 0);
    V3D_JoystickPoll();  // harmless
    EXPECT_EQ(V3D_JoystickGetButtonByIndex(0), 0);
}

TEST_F(SdlJoystickTest, ButtonsTakeEffectAtTheFourthEqualPoll) {
    SDL_Joystick* pad = Attach("zx pad", 2, 12, 1);
    ASSERT_EQ(V3D_JoystickInit(nullptr), 1);
    const int me = Find("zx pad");
    ASSERT_GE(me, 0);
    EXPECT_EQ(V3D_JoystickGetButtonCount(me), 12);
    // SDL holds a virtual reading back until its next joystick update, which the backend runs once
    // in every poll.
    SDL_JoystickSetVirtualButton(pad, 9, SDL_PRESSED);
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i) {
        V3D_JoystickPoll();
        seen.push_back(V3D_JoystickGetButton(me, 9));
    }
    // The first three polls still answer the old state and the fourth takes the press over.
    EXPECT_EQ(seen, (std::vector<int>{0, 0, 0, 1, 1}));
    // A press seen by three polls only never registers.
    SDL_JoystickSetVirtualButton(pad, 9, SDL_RELEASED);
    // Four polls bring the button back up, so the short press below starts from a settled release.
    Polls(4);
    ASSERT_EQ(V3D_JoystickGetButton(me, 9), 0);
    SDL_JoystickSetVirtualButton(pad, 9, SDL_PRESSED);
    Polls(3);
    SDL_JoystickSetVirtualButton(pad, 9, SDL_RELEASED);
    Polls(6);
    EXPECT_EQ(V3D_JoystickGetButton(me, 9), 0);
    // Out of range readers answer 0.
    EXPECT_EQ(V3D_JoystickGetButton(me, 12), 0);
    EXPECT_EQ(V3D_JoystickGetButton(me, -1), 0);
    // The count itself is the first index without a record.
    EXPECT_EQ(V3D_JoystickGetButton(V3D_JoystickGetCount(), 0), 0);
    EXPECT_EQ(V3D_JoystickGetName(V3D_JoystickGetCount()), nullptr);
}

TEST_F(SdlJoystickTest, HatsBecomePovDirectionsAtTheFifthPoll) {
    SDL_Joystick* pad = Attach("zx hat", 2, 4, 1);
    ASSERT_EQ(V3D_JoystickInit(nullptr), 1);
    const int me = Find("zx hat");
    ASSERT_GE(me, 0);
    SDL_JoystickSetVirtualHat(pad, 0, SDL_HAT_RIGHT);
    std::vector<int> seen;
    for (int i = 0; i < 6; ++i) {
        V3D_JoystickPoll();
        seen.push_back(V3D_JoystickGetPOV(me, 0));
    }
    // SDL_HAT_RIGHT is read as 9000 hundredths of a degree, which is direction 3 (east). It shows
    // one poll later than a button would.
    EXPECT_EQ(seen, (std::vector<int>{0, 0, 0, 0, 3, 3}));
    SDL_JoystickSetVirtualHat(pad, 0, SDL_HAT_LEFTUP);
    Polls(5);
    EXPECT_EQ(V3D_JoystickGetPOV(me, 0), 8);
}

TEST(JoystickPovTest, ReadingsGiveEightDirections) {
    struct Row {
        uint32_t reading;
        int direction;
    };
    // Each direction covers 4500 hundredths of a degree centred on its heading, so the borders lie
    // 2250 to either side. 2249 is still north and 2250 is north-east; from 33750 on the circle
    // wraps to north again. 36000 and above are no heading and give 0.
    for (const Row& r :
         {Row{0xFFFF, 0}, Row{0x1FFFF, 0}, Row{0, 1}, Row{2249, 1}, Row{2250, 2}, Row{9000, 3}, Row{18000, 5},
          Row{27000, 7}, Row{33749, 8}, Row{33750, 1}, Row{35000, 1}, Row{35999, 1}, Row{36000, 0}})
        EXPECT_EQ(V3D_JoystickPOVDirection(r.reading), r.direction) << r.reading;
}

TEST_F(SdlJoystickTest, AxesMapTheFullRangeRawAndInverted) {
    SDL_Joystick* pad = Attach("zx axes", 8, 4, 0);
    ASSERT_EQ(V3D_JoystickInit(nullptr), 1);
    const int me = Find("zx axes");
    ASSERT_GE(me, 0);
    // SDL's -32768, 0 and 32767 are the raw 0, 32768 and 65535 of a 0..65535 axis.
    struct Row {
        Sint16 sdl;
        int plain, inverted;
    };
    // Inverting mirrors the raw value, 65535 minus raw, and not the signed one. The middle 32768
    // becomes 32767, which reads as -1, and both ends stay within 16 bits.
    for (const Row& r : {Row{-32768, -32768, 32767}, Row{0, 0, -1}, Row{32767, 32767, -32768}}) {
        SDL_JoystickSetVirtualAxis(pad, 1, r.sdl);
        V3D_JoystickPoll();
        V3D_JoystickSetAxisInverted(me, 1, 0);
        EXPECT_EQ(V3D_JoystickGetAxis(me, 1), r.plain) << r.sdl;
        // Inversion applies when the axis is read, so the same polled value serves both checks.
        V3D_JoystickSetAxisInverted(me, 1, 1);
        EXPECT_EQ(V3D_JoystickGetAxis(me, 1), r.inverted) << r.sdl;
    }
    // Calibrating at the middle changes nothing; off the middle it becomes the new zero.
    V3D_JoystickSetAxisInverted(me, 1, 0);
    SDL_JoystickSetVirtualAxis(pad, 1, 0);
    V3D_JoystickPoll();
    V3D_JoystickCalibrateAxis(me, 1);
    EXPECT_EQ(V3D_JoystickGetAxis(me, 1), 0);
    SDL_JoystickSetVirtualAxis(pad, 1, 32767);
    V3D_JoystickPoll();
    EXPECT_EQ(V3D_JoystickGetAxis(me, 1), 32767);
    // The last polled reading becomes the centre, so the axis reads 0 at once, without another
    // poll.
    V3D_JoystickCalibrateAxis(me, 1);
    EXPECT_EQ(V3D_JoystickGetAxis(me, 1), 0);
    // Less the centre of 32767 this reading would come to -65535, far below the range.
    SDL_JoystickSetVirtualAxis(pad, 1, -32768);
    V3D_JoystickPoll();
    EXPECT_EQ(V3D_JoystickGetAxis(me, 1), -32768);  // clamped
    // Slots: eight axes fill X..Rz and both sliders; slot 8 is "Off" and reads the low end.
    for (int slot = 0; slot < 9; ++slot)
        EXPECT_EQ(V3D_JoystickHasAxis(me, slot), 1) << slot;
    EXPECT_STREQ(V3D_JoystickGetAxisName(me, 8), "Off");
    EXPECT_EQ(V3D_JoystickGetAxis(me, 8), -32768);
    // "Off" follows the inversion flag like a real axis, so its fixed low end turns into the high
    // end.
    V3D_JoystickSetAxisInverted(me, 8, 1);
    EXPECT_EQ(V3D_JoystickGetAxis(me, 8), 32767);
    EXPECT_EQ(V3D_JoystickHasAxis(me, 9), 0);
    EXPECT_EQ(V3D_JoystickGetAxisName(me, 9), nullptr);
}

TEST_F(SdlJoystickTest, ExtraAxesGetNoSlot) {
    // The returned handle is not needed, since TearDown closes it through opened_.
    Attach("zx two", 2, 4, 0);
    ASSERT_EQ(V3D_JoystickInit(nullptr), 1);
    const int me = Find("zx two");
    ASSERT_GE(me, 0);
    EXPECT_EQ(V3D_JoystickHasAxis(me, 1), 1);
    EXPECT_EQ(V3D_JoystickHasAxis(me, 2), 0);
    // A slot without an axis reads 0, unlike "Off", which is present on a device with any number
    // of axes and reads an end of the range.
    EXPECT_EQ(V3D_JoystickGetAxis(me, 2), 0);
    EXPECT_EQ(V3D_JoystickHasAxis(me, 8), 1);
}

TEST_F(SdlJoystickTest, GlobalIndicesRunOverBothDevices) {
    // A real controller would add to the totals and could shift the global indices.
    if (SDL_NumJoysticks() > 0)
        GTEST_SKIP() << "a real controller is attached";
    SDL_Joystick* first = Attach("zx ten", 2, 10, 1);
    SDL_Joystick* second = Attach("zx four", 2, 4, 2);
    ASSERT_EQ(V3D_JoystickInit(nullptr), 1);
    ASSERT_EQ(V3D_JoystickGetCount(), 2);
    EXPECT_EQ(V3D_JoystickGetButtonTotal(), 14);
    EXPECT_EQ(V3D_JoystickGetPOVTotal(), 3);
    SDL_JoystickSetVirtualButton(first, 9, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(second, 0, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(second, 3, SDL_PRESSED);
    SDL_JoystickSetVirtualHat(second, 1, SDL_HAT_DOWN);
    // Five polls settle the hat; the buttons need only four.
    Polls(5);
    std::vector<int> buttons;
    for (int i = 0; i <= 14; ++i)
        buttons.push_back(V3D_JoystickGetButtonByIndex(i));
    // The first device's buttons are 0 to 9 and the second's start at 10, so its buttons 0 and 3
    // are 10 and 13. Index 14 is one past the end and answers 0.
    EXPECT_EQ(buttons, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0}));
    EXPECT_EQ(V3D_JoystickGetPOVByIndex(0), 0);
    // The first device has one hat, so the second device's hat 1 is index 1 + 1 = 2.
    EXPECT_EQ(V3D_JoystickGetPOVByIndex(2), 5);
    EXPECT_EQ(V3D_JoystickGetPOVByIndex(3), 0);
}

TEST_F(SdlJoystickTest, AVanishedDeviceReadsAsReleased) {
    SDL_Joystick* pad = Attach("zx gone", 2, 12, 1);
    ASSERT_EQ(V3D_JoystickInit(nullptr), 1);
    const int me = Find("zx gone");
    ASSERT_GE(me, 0);
    SDL_JoystickSetVirtualButton(pad, 5, SDL_PRESSED);
    Polls(4);
    ASSERT_EQ(V3D_JoystickGetButton(me, 5), 1);
    // Detaches the device while the module still has it open, as when a plug is pulled during
    // play.
    for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
        if (SDL_JoystickIsVirtual(i))
            SDL_JoystickDetachVirtual(i);
    // The loss counts as a release and passes the same debouncing, so it too needs four polls.
    Polls(4);
    EXPECT_EQ(V3D_JoystickGetButton(me, 5), 0);
    EXPECT_EQ(V3D_JoystickGetCount(), 1);  // the record stays until shutdown
    // TearDown shuts the module down again, so a second shutdown has to be harmless.
    V3D_JoystickShutdown();
    EXPECT_EQ(V3D_JoystickGetCount(), 0);
    EXPECT_EQ(V3D_JoystickGetButtonTotal(), 0);
}

TEST(FakeJoystickTest, SixteenRecordsAtMost) {
    joyfake::Reset();
    for (int i = 0; i < 18; ++i)
        joyfake::AddDevice("pad " + std::to_string(i), 2, 12, 0);
    V3D_JoystickSetBackend(joyfake::Backend());
    ASSERT_EQ(V3D_JoystickInit(nullptr), 1);
    EXPECT_EQ(V3D_JoystickGetCount(), 16);
    EXPECT_EQ(V3D_JoystickGetButtonTotal(), 16 * 12);
    joyfake::SetButton(15, 2, true);
    for (int i = 0; i < 4; ++i)
        V3D_JoystickPoll();
    // Device 15 follows fifteen devices of 12 buttons, so its button 2 has the global index 182.
    EXPECT_EQ(V3D_JoystickGetButtonByIndex(15 * 12 + 2), 1);
    EXPECT_TRUE(DirectInput_IsButtonDown(15, 2));
    // The fake backend has a device 16, but it got no record and so reads as not pressed.
    EXPECT_FALSE(DirectInput_IsButtonDown(16, 2));
    V3D_JoystickShutdown();
    // The choice of backend outlives the test, so the default is put back once the module is
    // stopped.
    V3D_JoystickSetBackend(nullptr);
    joyfake::Reset();
}

}  // namespace
