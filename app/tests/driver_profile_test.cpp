// The graphics-driver check: the profile file's max_prerender_frames for this program, the vendor and file
// fallbacks, the escape's record bytes and the multi-GPU answer.
#include "app/driver_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/driver_files.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/os/byte_order.h"
#include "platform/os/temp_dir.h"
#include "render/v3d_device.h"

namespace {

constexpr const char* kBase =
    "<PROFILE Label=\"Base Profile\">\n"
    "  <PROPERTY Label=\"max_prerender_frames\" Value=\"0x3\" Type=\"Dword\"/>\n"
    "</PROFILE>\n";
constexpr const char* kOther =
    "<PROFILE Label=\"Other Game\">\n"
    "  <PROPERTY Label=\"max_prerender_frames\" Value=\"5\"/>\n"
    "</PROFILE>\n";
constexpr const char* kOurs =
    "<PROFILE Label=\"Quorvane\">\n"
    "  <APPLICATION Label=\"zentrix.exe\"/>\n"
    "  <PROPERTY Label=\"max_prerender_frames\" Value=\"1\"/>\n"
    "</PROFILE>\n";

// frames is the parser's expected answer: -1 when no setting was taken, 0 when one was found but
// its value does not parse.
struct ProfileCase {
    const char* name;
    std::string text;
    int frames;
};

TEST(DriverProfile, ReadsTheValueThatAppliesToThisProgram) {
    // Our profile wins on either side of the base, while another program's 5 leaves the base's 3
    // standing. Values are read as hexadecimal with or without 0x, so "a" gives 10. A last line
    // without its newline is not taken and gives -1.
    const ProfileCase cases[] = {
        {"base_value_alone", kBase, 3},
        {"our_profile_after_the_base", std::string(kBase) + kOurs, 1},
        {"our_profile_before_the_base", std::string(kOurs) + kBase, 1},
        {"another_program_does_not_replace", std::string(kBase) + kOther, 3},
        {"nested_in_ours",
         "<PROFILE Label=\"quorvane\">\n<PROFILE Label=\"x\">\nmax_prerender_frames Value=\"a\"\n"
         "</PROFILE>\n</PROFILE>\n",
         10},
        {"lower_case_tag_is_no_profile", "<profile Label=\"Base\">\nmax_prerender_frames Value=\"3\"\n</profile>\n",
         -1},
        {"outside_every_profile", "max_prerender_frames Value=\"3\"\n", -1},
        // A stray close tag keeps the depth at 0, so the setting after it is still outside every profile.
        {"stray_close_tag", "</PROFILE>\nmax_prerender_frames Value=\"3\"\n", -1},
        {"unreadable_value", "<PROFILE Label=\"p\">\nmax_prerender_frames Value=\"zz\"\n", 0},
        {"last_line_without_end", "<PROFILE Label=\"p\">\nmax_prerender_frames Value=\"3\"", -1},
        // A long line is read in pieces of 259 characters; the setting's piece is looked at on its own.
        {"long_line_in_pieces",
         "<PROFILE Label=\"p\">\n" + std::string(259, ' ') + "max_prerender_frames Value=\"4\"\n", 4},
    };
    for (const ProfileCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseMaxPrerenderFrames(c.text.data(), c.text.size()), c.frames);
    }
}

class DriverCheckTest : public ::testing::Test {
protected:
    // The adapters are in place before V3D_Init runs, and their order fixes the indices the tests
    // use: 0 is NVIDIA, 1 is ATI. If the init fails, the ASSERT skips the test body but TearDown
    // still runs.
    void SetUp() override {
        gfx::record::Reset();
        auto& adapters = gfx::record::GetMachine().adapters;
        adapters.clear();
        adapters.push_back(gfx::record::MakeAdapter(0x10DE, 0x0191, "NVIDIA GeForce 8800 GTX", 0x300, 0x300));
        adapters.push_back(gfx::record::MakeAdapter(0x1002, 0x9441, "ATI Radeon HD 4870 X2", 0x300, 0x300));
        ASSERT_EQ(V3D_Init(), 0);
        // missing.xml is never written, so a value can only come from the second path.
        gfx::SetDriverProfileFiles({dir_ / "missing.xml", dir_ / "NvApps.xml"});
    }
    void TearDown() override {
        gfx::SetDriverProfileFiles({});
        V3D_Shutdown();
        gfx::record::Reset();
    }
    os::TempDir dir_{"driver_profile"};
};

TEST_F(DriverCheckTest, VendorAndFileFallbacks) {
    // The later profile's 2 must not replace the base's 3, so the 3 expected below also rules out
    // that the last value wins.
    dir_.Write("NvApps.xml", std::string(kBase) + "<PROFILE Label=\"Other\">\nmax_prerender_frames Value=\"2\"\n");
    EXPECT_EQ(ReadMaxPrerenderFrames(0), 3) << "the second candidate opens";
    // The same file gives adapter 0 a 3, so a 1 here shows that its value was not used.
    EXPECT_EQ(ReadMaxPrerenderFrames(1), 1) << "ATI: no file is read";
    // With two adapters, 2 and -1 are out of range and give -1, unlike the 1 that a valid adapter
    // gets when no value is found.
    EXPECT_EQ(ReadMaxPrerenderFrames(2), -1);
    EXPECT_EQ(ReadMaxPrerenderFrames(-1), -1);
    dir_.Write("NvApps.xml", "nothing here\n");
    EXPECT_EQ(ReadMaxPrerenderFrames(0), 1) << "no value";
    gfx::SetDriverProfileFiles({});
    EXPECT_EQ(ReadMaxPrerenderFrames(0), 1) << "no file";
}

TEST_F(DriverCheckTest, EscapeRecordsAndTheProcessorCount) {
    auto& machine = gfx::record::GetMachine();
    machine.adapters[1].graphicsProcessors = 2;
    // Drops the calls logged during SetUp, so the escapes counted below come from the three
    // questions alone.
    gfx::record::ClearLog();
    EXPECT_TRUE(IsMultiGpuAti(1));
    EXPECT_FALSE(IsMultiGpuAti(0)) << "not ATI";
    EXPECT_FALSE(IsMultiGpuAti(5));
    std::vector<gfx::record::Call> escapes;
    for (const gfx::record::Call& call : gfx::record::GetLog())
        if (call.text.rfind("DriverEscape", 0) == 0)
            escapes.push_back(call);
    ASSERT_EQ(escapes.size(), 1u) << "only the ATI adapter is asked";
    EXPECT_EQ(escapes[0].text, "DriverEscape 1 536 536");
    const std::vector<uint8_t>& record = escapes[0].data;
    ASSERT_EQ(record.size(), 536u);
    // Pairs of byte offset and little-endian word. From 132 on, the record repeats the words of
    // the display escape's 80-byte input checked below: its offsets 0, 4, 16 and 20 become 132,
    // 136, 148 and 152. That block ends at 212, and 216 + 320 is the record's 536.
    const std::vector<std::pair<size_t, uint32_t>> words = {{0, 128},   {4, 0x10000},      {8, 0x03000003}, {128, 80},
                                                            {132, 16},  {136, 0x00400134}, {148, 64},       {152, 1},
                                                            {212, 320}, {216, 320}};
    // The listed words are compared one by one, so if the total of nonzero bytes also agrees, none
    // is left for the rest of the record. 0x00400134, for example, contributes three: 34, 01 and
    // 40.
    size_t nonZero = 0;
    for (uint8_t b : record)
        nonZero += b != 0;
    size_t expectedNonZero = 0;
    for (const auto& [at, value] : words) {
        EXPECT_EQ(os::LoadLE32(record.data() + at), value) << at;
        for (int i = 0; i < 4; ++i)
            expectedNonZero += ((value >> (8 * i)) & 0xFF) != 0;
    }
    EXPECT_EQ(nonZero, expectedNonZero) << "every other byte is zero";

    // The display escape's blocks.
    uint32_t count = 0;
    gfx::record::ClearLog();
    ASSERT_TRUE(QueryGpuCountByDisplayEscape(1, &count));
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(gfx::record::GetLog().back().text, "DriverEscape 1 80 320");
    // This refers into the log itself, so it has to be read before the log is cleared or grows
    // again.
    const std::vector<uint8_t>& input = gfx::record::GetLog().back().data;
    for (const auto& [at, value] :
         std::vector<std::pair<size_t, uint32_t>>{{0, 16}, {4, 0x00400134}, {16, 64}, {20, 1}})
        EXPECT_EQ(os::LoadLE32(input.data() + at), value) << at;

    // A driver that reports no processor, or refuses, counts one.
    machine.adapters[1].graphicsProcessors = 0;
    // Zero processors count as one, and one is not multi-GPU, so IsMultiGpuAti turns false where 2
    // made it true.
    EXPECT_EQ(CountGraphicsProcessors(1), 1);
    EXPECT_FALSE(IsMultiGpuAti(1));
    machine.adapters[1].graphicsProcessors = -1;
    EXPECT_EQ(CountGraphicsProcessors(1), 1);
}

}  // namespace
