// The Steam stand-in: not available without a backend; a scripted user with one.
#include "platform/steam/steam.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Checks the identity calls with no backend, through a scripted start and shutdown, and with
// backends that refuse to start or carry no id. The state under test is global, so the teardown
// resets it after each test and no backend or count leaks into the next.
class SteamTest : public ::testing::Test {
protected:
    void TearDown() override { steam::ResetSteamState(); }
};

TEST_F(SteamTest, WithoutABackendTheLibraryDoesNotStartAndHasNoUser) {
    EXPECT_EQ(SteamAPI_Init(), 0);
    // A non-zero start value shows that the failed call leaves the output alone.
    uint64_t id = 7;
    EXPECT_FALSE(SteamUser_GetSteamID(&id));
    EXPECT_EQ(id, 7u);
    EXPECT_STREQ(SteamFriends_GetPersonaName(), "");
    SteamAPI_Shutdown();
    EXPECT_EQ(steam::InitCallCount(), 1);
    EXPECT_EQ(steam::ShutdownCallCount(), 1);
}

TEST_F(SteamTest, ScriptedUserIsReportedOnlyWhileRunning) {
    const steam::SteamBackend user{true, 76561197960287930ull, "Tester"};
    steam::SetSteamBackend(&user);
    ASSERT_EQ(SteamAPI_Init(), 1);
    uint64_t id = 0;
    ASSERT_TRUE(SteamUser_GetSteamID(&id));
    EXPECT_EQ(id, 76561197960287930ull);
    EXPECT_STREQ(SteamFriends_GetPersonaName(), "Tester");
    SteamAPI_Shutdown();
    // The backend is still installed, so this failure comes from the running flag.
    EXPECT_FALSE(SteamUser_GetSteamID(&id));
    // A backend whose start fails, or a user without an id, gives no identity.
    const steam::SteamBackend refused{false, 5, "x"};
    steam::SetSteamBackend(&refused);
    EXPECT_EQ(SteamAPI_Init(), 0);
    EXPECT_FALSE(SteamUser_GetSteamID(&id));
    const steam::SteamBackend anonymous{true, 0, nullptr};
    steam::SetSteamBackend(&anonymous);
    EXPECT_EQ(SteamAPI_Init(), 1);
    EXPECT_FALSE(SteamUser_GetSteamID(&id));
    EXPECT_STREQ(SteamFriends_GetPersonaName(), "");
}

}  // namespace
