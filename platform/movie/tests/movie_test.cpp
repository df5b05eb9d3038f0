/*
 * Checks the movie player through two native movies that write what reaches them into shared
 * lists. Each test registers a movie under a name, opens it, drives it through the free functions,
 * closes it, and then compares the lists and the recorded lines with the expected text. The
 * fixture empties the lists, the registrations and the recording before each test, because they
 * are global and would carry over. Order matters throughout: a name must be registered before it
 * is opened, and the expected lines depend on the exact sequence of calls.
 */
#include "platform/movie/movie.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Filled from inside the movies. It is global because the factories are plain function pointers,
// made from lambdas without captures, and so cannot carry a pointer to a test's own list.
std::vector<std::string> g_seen;
std::vector<std::string> g_commands;

class EchoMovie : public movie::NativeMovie {
public:
    void Invoke(const std::string& path, const movie::MovieArgs& args) override {
        // Builds one line from the path and its typed arguments: a string "Head", the number 7 and
        // an empty string give "_root.SetConfig 'Head' #7 ''". The # and the quotes keep the
        // number 7 apart from the text "7".
        std::string line = path;
        for (const movie::MovieValue& v : args)
            line += v.isNumber ? " #" + std::to_string(v.number) : " '" + v.text + "'";
        g_seen.push_back(line);
        // Sends a command while the host's invoke is still running, so the recording must show the
        // command after the invoke that caused it.
        if (path == "_root.Ping")
            SendCommand("pong", "x");
    }
};

class MovieTest : public testing::Test {
protected:
    void SetUp() override {
        g_seen.clear();
        g_commands.clear();
        movie::ClearNativeMovies();
        movie::ClearRecordedMovieCalls();
        movie::SetMovieRecording(true);
    }
    void TearDown() override {
        movie::SetMovieRecording(false);
        movie::ClearNativeMovies();
    }
};

TEST_F(MovieTest, OpensOnlyRegisteredNamesAndTypesTheArguments) {
    // The failed open is recorded too, as "open charcreate (none)".
    EXPECT_EQ(movie::OpenMovie("charcreate", nullptr, nullptr), nullptr);
    movie::RegisterNativeMovie("charcreate", [] { return std::unique_ptr<movie::NativeMovie>(new EchoMovie); });
    movie::Movie* m = movie::OpenMovie(
        "charcreate", [](void*, const char* c, const char* a) { g_commands.push_back(std::string(c) + "=" + a); },
        nullptr);
    ASSERT_NE(m, nullptr);
    // The third value has a null text and must reach the movie as an empty string.
    const movie::MovieArg args[] = {{"Head"}, {nullptr, 7}, {nullptr}};
    EXPECT_TRUE(movie::InvokeMovie(m, "_root.SetConfig", "%s%d%s", args, 3));
    EXPECT_FALSE(movie::InvokeMovie(m, "_root.SetConfig", "%s%d", args, 3));  // one value too many
    EXPECT_FALSE(movie::InvokeMovie(m, "_root.SetConfig", "%s%d%s%d", args, 3));
    // A null format holds no conversions, which matches a count of zero, so the call goes through.
    EXPECT_TRUE(movie::InvokeMovie(m, "_root.Ping", nullptr, nullptr, 0));
    movie::CloseMovie(m);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"_root.SetConfig 'Head' #7 ''", "_root.Ping"}));
    EXPECT_EQ(g_commands, (std::vector<std::string>{"pong=x"}));
    EXPECT_EQ(movie::RecordedMovieCalls(),
              (std::vector<std::string>{"open charcreate (none)", "open charcreate",
                                        "invoke charcreate _root.SetConfig [Head] [7] []",
                                        "invoke charcreate _root.Ping", "command charcreate pong x",
                                        "close charcreate"}));
}

// A movie with a function that answers, a hit shape and a memory of its messages and variables.
class PanelMovie : public movie::NativeMovie {
public:
    void Invoke(const std::string&, const movie::MovieArgs&) override {}
    bool HasPath(const std::string& path) override { return path == "_root.Sum"; }
    // Ignores the path and always succeeds. The refusal of "_root.Missing" further down therefore
    // rests on HasPath being asked first.
    bool Call(const std::string&, const movie::MovieArgs& args, std::string* result) override {
        int sum = 0;
        for (const movie::MovieValue& v : args)
            sum += v.number;
        *result = std::to_string(sum);
        return true;
    }
    bool HitTest(int x, int) override { return x < 10; }
    void Message(int message, int a, int, int, int) override { g_seen.push_back(std::to_string(message) + ":" + std::to_string(a)); }
    // Reads the variable back inside the callback, which shows that the new value is stored before
    // the movie is told.
    void VariableChanged(const std::string& path) override { g_seen.push_back(path + "=" + Variable(path)); }
};

TEST_F(MovieTest, CallsVariablesMessagesAndHitTests) {
    movie::RegisterNativeMovie("panel", [] { return std::unique_ptr<movie::NativeMovie>(new PanelMovie); });
    EXPECT_EQ(movie::NativeMovieNames(), (std::vector<std::string>{"panel"}));
    movie::Movie* m = movie::OpenMovie("panel", nullptr, nullptr);
    ASSERT_NE(m, nullptr);
    std::string result = "untouched";
    movie::MovieArgs args(2);
    args[0] = {true, 2, ""};
    args[1] = {true, 3, ""};
    EXPECT_TRUE(movie::CallMovie(m, "_root.Sum", args, &result));
    EXPECT_EQ(result, "5");
    result = "untouched";
    EXPECT_FALSE(movie::CallMovie(m, "_root.Missing", args, &result));
    EXPECT_EQ(result, "untouched");

    // Only "_global." variables; long texts are cut; the count is bounded.
    EXPECT_FALSE(movie::SetMovieVariable(m, "_root.x", "1"));
    EXPECT_TRUE(movie::SetMovieVariable(m, "_global.Lobby_Mode", "2"));
    EXPECT_TRUE(movie::GetMovieVariable(m, "_global.Lobby_Mode", &result));
    EXPECT_EQ(result, "2");
    EXPECT_FALSE(movie::GetMovieVariable(m, "_global.unset", &result));
    EXPECT_TRUE(movie::SetMovieVariable(m, "_global.long", std::string(movie::kMaxVariableText + 50, 'a')));
    EXPECT_TRUE(movie::GetMovieVariable(m, "_global.long", &result));
    EXPECT_EQ(result.size(), movie::kMaxVariableText);
    // Two variables are already set, so v0 to v253 fill the 256 places, and v254 and v255 are
    // refused.
    for (size_t i = 0; i < movie::kMaxVariables; ++i)
        movie::SetMovieVariable(m, "_global.v" + std::to_string(i), "x");
    EXPECT_FALSE(movie::GetMovieVariable(m, "_global.v" + std::to_string(movie::kMaxVariables - 1), &result));
    EXPECT_TRUE(movie::SetMovieVariable(m, "_global.Lobby_Mode", "1"));  // an existing one still changes

    movie::SendMovieMessage(m, movie::kMovieButtonDown, 1, 5, 5, 0);
    EXPECT_TRUE(movie::HitTestMovie(m, 5, 0));
    EXPECT_FALSE(movie::HitTestMovie(m, 15, 0));
    EXPECT_FALSE(movie::AdvanceMovie(m, 0.1f));  // the defaults: nothing to advance or draw
    EXPECT_FALSE(movie::DisplayMovie(m, 0, 0, 10, 10));
    EXPECT_FALSE(movie::HitTestMovie(nullptr, 0, 0));
    movie::CloseMovie(m);
    // The first entry also proves that the refused "_root.x" never reached the movie.
    EXPECT_EQ(g_seen.front(), "_global.Lobby_Mode=2");
    EXPECT_EQ(g_seen.back(), "1:1");
    const auto& lines = movie::RecordedMovieCalls();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "invoke panel _root.Sum [2] [3]"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "set panel _global.Lobby_Mode 2"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "message panel 1 1 5 5 0"), lines.end());
}

}  // namespace
