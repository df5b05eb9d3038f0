// Native movies of the movie stand-in played through the Flash layer: calls with results, variables, commands
// back to the host, hit tests and a missing native.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/movie/movie.h"
#include "render/flash/v3d_flash.h"

namespace {

// Global because the command handler is a plain function pointer, so the lambda that fills this
// cannot capture; SetUp empties it for each test.
std::vector<std::string> g_commands;

class Echo : public movie::NativeMovie {
public:
    void Invoke(const std::string&, const movie::MovieArgs&) override {}
    // True only for a prefix match at position 0: "_root.X" passes, "x" and "other.Path" do not.
    bool HasPath(const std::string& path) override { return path.rfind("_root.", 0) == 0; }
    bool Call(const std::string& path, const movie::MovieArgs& args, std::string* result) override {
        *result = path;
        // Numbers get a '#' so the result shows how each argument was typed: "hello" and 4 give "
        // hello #4".
        for (const movie::MovieValue& v : args)
            *result += v.isNumber ? " #" + std::to_string(v.number) : " " + v.text;
        if (path == "_root.Close")
            SendCommand("CloseFlash", "");
        return true;
    }
    bool HitTest(int x, int y) override { return x < 50 && y < 50; }
};

class FlashNativeTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_commands.clear();
        movie::RegisterNativeMovie("echo", [] { return std::unique_ptr<movie::NativeMovie>(new Echo); });
        V3D_FlashInit(nullptr);
        // Providers can be registered only while the layer is initialised, so this follows
        // V3D_FlashInit.
        ASSERT_NE(V3D_FlashRegisterNativeMovie("echo"), nullptr);
        // Registering still succeeds; the lack of a native shows only when a movie is created.
        ASSERT_NE(V3D_FlashRegisterNativeMovie("ghost"), nullptr);  // no native behind it
    }
    void TearDown() override {
        V3D_FlashShutdown();
        movie::ClearNativeMovies();
    }
};

TEST_F(FlashNativeTest, PlaysTheNativeMovieOfTheName) {
    EXPECT_EQ(V3D_FlashCreateMovie(V3D_FlashLoadMovieDef("flash\\ghost.swf"), 10, 10, 0.0f, 0), nullptr);
    // Folder, extension and case do not matter: this finds the provider "echo".
    FlashMovie* m = V3D_FlashCreateMovie(V3D_FlashLoadMovieDef("flash\\Echo.swf"), 100, 100, 0.0f, 0);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(V3D_FlashNativeMovie(m), nullptr);
    EXPECT_EQ(V3D_FlashMovieOfNative(V3D_FlashNativeMovie(m)), m);
    V3D_FlashSetCommandHandler(m, [](FlashMovie*, const char* c, const char* a, void*) {
        g_commands.push_back(std::string(c) + "|" + a);
    });
    EXPECT_STREQ(V3D_FlashInvoke(m, "_root.ShowTip", "%s, %d", "hello", 4), "_root.ShowTip hello #4");
    // Echo::Call would accept this path too, so the null comes from HasPath refusing it.
    EXPECT_EQ(V3D_FlashInvoke(m, "other.Path", nullptr), nullptr);
    EXPECT_EQ(V3D_FlashIsAvailable(m, "_root.X"), 1);
    EXPECT_EQ(V3D_FlashIsAvailable(m, "x"), 0);
    // Echo has no code for variables and HasPath rejects "_global.", yet the value reads back; a
    // path never set gives null.
    V3D_FlashSetVariable(m, "_global.Lobby_Mode", "1");
    EXPECT_STREQ(V3D_FlashGetVariable(m, "_global.Lobby_Mode"), "1");
    EXPECT_EQ(V3D_FlashGetVariable(m, "_global.Other"), nullptr);
    EXPECT_EQ(V3D_FlashHitTestMovie(m, 10, 10), 1);
    // x = 60 lies inside the 100 wide viewport but outside Echo's 50, so the native's own shape
    // decides.
    EXPECT_EQ(V3D_FlashHitTestMovie(m, 60, 10), 0);
    V3D_FlashInvoke(m, "_root.Close", nullptr);
    EXPECT_EQ(g_commands, (std::vector<std::string>{"CloseFlash|"}));
    V3D_FlashDestroyMovie(m);
    EXPECT_EQ(V3D_FlashGetMovieCount(), 0);
}

}  // namespace
