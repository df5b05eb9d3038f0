// Tests of the program log: level and mask filtering, the frame prefix and the three outputs.
#include "core/log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/game_clock.h"
#include "core/tests/read_file.h"
#include "platform/os/debug_output.h"
#include "platform/os/temp_dir.h"
#include "platform/os/time_source.h"

namespace {

using core_test::ReadFile;

// The sink receives the test's own string through user and appends to it, so debug_ holds every
// line since SetUp in order.
void CollectDebug(const char* text, void* user) {
    *static_cast<std::string*>(user) += text;
}

// Each test starts with a fresh clock on a stepped time source (so lines carry frame 1), the verbosity of a
// running client (2, newline on), a log file in a private temp folder, and the debugger channel captured.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.empty());
        path_ = dir_ + "/debug.txt";

        // With the old instance gone, the next Instance() call builds a clock on time_, which
        // scope_ installed when the fixture was constructed, before SetUp.
        delete GameClock::Instance();
        // An open log keeps its first file, so one left open here would make the LogOpenFile below
        // have no effect.
        LogCloseFile();
        savedLevel_ = LogGetLevel();
        LogSetLevel(2);
        LogSetMask(0xFFFFFFFFu);
        LogEnableNewline();
        LogOpenFile(path_.c_str());
        os::SetDebugSink(CollectDebug, &debug_);
        ::testing::internal::CaptureStdout();
        capturing_ = true;
    }

    // Runs even when the assertion in SetUp fails; capturing_ is then still false and no capture
    // is ended that never began. The sink is removed while debug_, which it writes to, still
    // exists.
    void TearDown() override {
        StopCapture();
        os::SetDebugSink(nullptr, nullptr);
        LogCloseFile();
        LogSetLevel(savedLevel_);
        LogSetMask(0xFFFFFFFFu);
        // The clock was built on this test's time source; the next user builds its own.
        delete GameClock::Instance();
    }

    // What standard output received since SetUp (or the last call).
    std::string StopCapture() {
        // A capture can be ended only once. Tests may call this before TearDown does, so later
        // calls return the text kept in stdout_.
        if (capturing_)
            stdout_ = ::testing::internal::GetCapturedStdout();
        capturing_ = false;
        return stdout_;
    }

    // Declaration order matters: scope_ refers to time_ and dir_ is read from tmp_, and
    // destruction in reverse order ends the scope before its time source goes.
    os::ManualTimeSource time_;
    os::ScopedTimeSource scope_{time_};
    os::TempDir tmp_{"zx_log_test"};
    const std::string dir_ = tmp_.path();
    std::string path_;
    std::string debug_;
    std::string stdout_;
    bool capturing_ = false;
    int savedLevel_ = 0;
};

TEST_F(LogTest, LevelAboveTheVerbosityIsFilteredAndTheRestReachesAllThreeOutputs) {
    EXPECT_EQ(LogPrintf(3, "hidden %d", 1), 0);
    EXPECT_EQ(LogPrintf(2, "shown %d", 42), 1);
    const std::string expected = "[0x00000001] shown 42\n";
    EXPECT_EQ(StopCapture(), expected);
    EXPECT_EQ(debug_, expected);
    EXPECT_EQ(ReadFile(path_), expected);
}

TEST_F(LogTest, LevelZeroAndBelowNeverReachTheFile) {
    LogSetLevel(0);
    EXPECT_EQ(LogPrintf(0, "console only"), 1);
    EXPECT_EQ(LogPrintf(-1, "below zero"), 1);
    const std::string expected = "[0x00000001] console only\n[0x00000001] below zero\n";
    EXPECT_EQ(StopCapture(), expected);
    EXPECT_EQ(debug_, expected);
    EXPECT_EQ(ReadFile(path_), "");
}

TEST_F(LogTest, PrefixCarriesTheClocksFrameCounterInHex) {
    // The fresh clock stands at frame 1, so 25 updates give 26, which is 1a in hex.
    GameClock* clock = GameClock::Instance();
    for (int i = 0; i < 25; ++i)
        clock->Update();
    LogPrintf(1, "frame");
    EXPECT_EQ(ReadFile(path_), "[0x0000001a] frame\n");
}

TEST_F(LogTest, PercentSignsInTheFormattedTextSurvive) {
    // The %s argument holds conversions itself; they come out unchanged only if the finished text
    // is never used as a format again.
    LogPrintf(1, "%d%% done, %s", 50, "%s %n %x");
    EXPECT_EQ(ReadFile(path_), "[0x00000001] 50% done, %s %n %x\n");
}

TEST_F(LogTest, OverlongMessageIsCutToTheLineBuffer) {
    const std::string longText(3000, 'x');
    LogPrintf(1, "%s", longText.c_str());
    const std::string line = ReadFile(path_);
    // 1024 bytes with the NUL: prefix, the message cut short, the line feed.
    ASSERT_EQ(line.size(), 1023u);
    // The prefix takes 13 characters, so 1009 of the 3000 x's fit at indices 13 to 1021, and the
    // line feed sits at 1022.
    EXPECT_EQ(line.substr(0, 13), "[0x00000001] ");
    EXPECT_EQ(line.find_first_not_of('x', 13), 1022u);
    EXPECT_EQ(line.back(), '\n');
}

TEST_F(LogTest, MaskedLinesHaveNoPrefixAndNeedACommonBit) {
    EXPECT_EQ(LogPrintfMask(0x80000000u, "any %d", 1), 1) << "all bits are set at load";
    LogSetMask(0x4);
    // 0x3 & 0x4 is 0, so the line is dropped; 0x6 & 0x4 is 4, so the next one passes.
    EXPECT_EQ(LogPrintfMask(0x3, "dropped"), 0);
    EXPECT_EQ(LogPrintfMask(0x6, "kept"), 1);
    EXPECT_EQ(ReadFile(path_), "any 1\nkept\n");
    EXPECT_EQ(debug_, "any 1\nkept\n");
}

TEST_F(LogTest, OpeningWhileOpenKeepsTheFirstFileAndClosingLeavesTheConsoles) {
    const std::string second = dir_ + "/second.txt";
    LogOpenFile(second.c_str());
    LogPrintf(1, "one");
    EXPECT_FALSE(std::filesystem::exists(second));
    EXPECT_EQ(ReadFile(path_), "[0x00000001] one\n");

    LogCloseFile();
    LogPrintf(1, "two");
    EXPECT_EQ(ReadFile(path_), "[0x00000001] one\n");
    EXPECT_EQ(debug_, "[0x00000001] one\n[0x00000001] two\n");
}

TEST_F(LogTest, WindowsStylePathIsOpenedInsideItsFolderAndEmptiedOnOpen) {
    LogCloseFile();
    std::filesystem::create_directory(dir_ + "/Logs");
    const std::string file = dir_ + "/Logs/debug.txt";
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // the log opens the file and empties it.
    std::ofstream(file) << "from the last run\n";
    LogOpenFile((dir_ + "\\Logs\\debug.txt").c_str());
    LogPrintf(2, "fresh");
    EXPECT_EQ(ReadFile(file), "[0x00000001] fresh\n");
}

TEST_F(LogTest, FileThatCannotBeOpenedLeavesTheOtherOutputs) {
    LogCloseFile();
    LogOpenFile((dir_ + "/missing/folder/debug.txt").c_str());
    // The result 1 means the line passed the level filter, not that a file received it.
    EXPECT_EQ(LogPrintf(1, "still here"), 1);
    EXPECT_EQ(debug_, "[0x00000001] still here\n");
}

}  // namespace
