#include "platform/movie/movie.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> g_seen;
std::vector<std::string> g_commands;

class EchoMovie : public movie::NativeMovie {
public:
    void Invoke(const std::string& path, const movie::MovieArgs& args) override {
        std::string line = path;
        for (const movie::MovieValue& v : args)
            line += v.isNumber ? " #" + std::to_string(v.number) : " '" + v.text + "'";
        g_seen.push_back(line);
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
    EXPECT_EQ(movie::OpenMovie("charcreate", nullptr, nullptr), nullptr);
    movie::RegisterNativeMovie("charcreate", [] { return std::unique_ptr<movie::NativeMovie>(new EchoMovie); });
    movie::Movie* m = movie::OpenMovie(
        "charcreate", [](void*, const char* c, const char* a) { g_commands.push_back(std::string(c) + "=" + a); },
        nullptr);
    ASSERT_NE(m, nullptr);
    const movie::MovieArg args[] = {{"Head"}, {nullptr, 7}, {nullptr}};
    EXPECT_TRUE(movie::InvokeMovie(m, "_root.SetConfig", "%s%d%s", args, 3));
    EXPECT_FALSE(movie::InvokeMovie(m, "_root.SetConfig", "%s%d", args, 3));  // one value too many
    EXPECT_FALSE(movie::InvokeMovie(m, "_root.SetConfig", "%s%d%s%d", args, 3));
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

}  // namespace
