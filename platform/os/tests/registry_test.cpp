// Tests of the registry stand-in: key paths to files, value lookup, the size contract and refused input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/registry.h"
#include "platform/os/temp_dir.h"
#include "tools/test_rows.h"

namespace {

// Points the process-wide store folder at a temporary one, writes key files there by hand and
// reads them back through RegistryKey. dir_ is a member, so it exists before SetUp uses its path,
// and TearDown restores the default folder so that later tests do not inherit a deleted one. The
// default folder itself is tested without this fixture, because an explicit folder would hide it.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { os::SetRegistryFolder(dir_.path()); }
    void TearDown() override { os::SetRegistryFolder(""); }

    os::TempDir dir_{"registry"};
};

struct KeyFileCase {
    const char* name;
    const char* keyPath;
    const char* relative;  // null: refused
};

// Empty components vanish, so a path of separators alone has nothing left to name a file and is
// refused. A ".." refuses the whole path; it is not resolved against the components before it.
const KeyFileCase kRegistryKeyFileTestCases[] = {
    KeyFileCase{"TrailingBackslash", "Software\\Trellon\\Quorvane\\", "/Software/Trellon/Quorvane.ini"},
    KeyFileCase{"Slashes", "Software/Trellon", "/Software/Trellon.ini"},
    KeyFileCase{"EmptyComponents", "\\\\Software\\\\Trellon", "/Software/Trellon.ini"},
    KeyFileCase{"ParentStep", "Software\\..\\..\\etc", nullptr},
    KeyFileCase{"DrivePrefix", "C:\\Software", nullptr},
    KeyFileCase{"ControlByte", "Soft\x01ware", nullptr},
    KeyFileCase{"Empty", "", nullptr},
    KeyFileCase{"OnlySeparators", "\\\\", nullptr}};

// The expected paths start with this object's dir_, so a row is valid only after SetUp has run on
// the same object.
class RegistryKeyFileTestRow : public RegistryTest {
public:
    void MapsKeyPathToFile(const KeyFileCase& c) {
        std::string file = os::RegistryKeyFile(c.keyPath);
        if (!c.relative) {
            EXPECT_EQ(file, "");
        } else {
            EXPECT_EQ(file, dir_.path() + c.relative);
        }
    }
};

TEST(RegistryKeyFileTest, MapsKeyPathToFile) {
    for (const KeyFileCase& c : kRegistryKeyFileTestCases) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<RegistryKeyFileTestRow>(
            [&](RegistryKeyFileTestRow& row) { row.MapsKeyPathToFile(c); });
    }
}

TEST_F(RegistryTest, ReadsValuesIgnoringCaseOfKeyAndName) {
    // The key's folders and file in another case than the path asks for; CR LF line ends, a comment, a line
    // without '=', and a second line of the same name that must not win.
    dir_.Write("software/TRELLON/quorvane.INI",
               "# comment\r\nnoise\r\nTag=Alpha 7\r\nInstallDir=C:\\Games\r\nTAG=second\r\n");
    os::RegistryKey key;
    ASSERT_TRUE(key.Open("Software\\Trellon\\Quorvane\\"));
    char buffer[32];
    size_t size = sizeof buffer;
    ASSERT_TRUE(key.QueryValue("tag", buffer, &size));
    EXPECT_STREQ(buffer, "Alpha 7");
    // Seven characters and the terminator. A carriage return left on the line would make this 9.
    EXPECT_EQ(size, 8u);
    // size is both input and output: it now holds 8, and "C:\Games" needs 9 bytes, so without the
    // reset the next query would fail.
    size = sizeof buffer;
    ASSERT_TRUE(key.QueryValue("InstallDir", buffer, &size));
    EXPECT_STREQ(buffer, "C:\\Games");
}

TEST_F(RegistryTest, ValueThatDoesNotFitLeavesBufferAndReportsSize) {
    dir_.Write("Software/K.ini", "Tag=0123456789\nEmpty=\n");
    os::RegistryKey key;
    ASSERT_TRUE(key.Open("Software\\K"));
    char buffer[8];
    // The filler makes even a partial copy visible when the query fails.
    std::memset(buffer, '#', sizeof buffer);
    size_t size = sizeof buffer;
    EXPECT_FALSE(key.QueryValue("Tag", buffer, &size));
    // Ten digits and the terminator: the caller learns the size to allocate for a second try.
    EXPECT_EQ(size, 11u);
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(8, '#'));
    // Exactly fitting, terminator included.
    char exact[11];
    size = sizeof exact;
    ASSERT_TRUE(key.QueryValue("Tag", exact, &size));
    EXPECT_STREQ(exact, "0123456789");
    // An empty value is a value.
    size = sizeof buffer;
    ASSERT_TRUE(key.QueryValue("Empty", buffer, &size));
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(size, 1u);
}

TEST_F(RegistryTest, MissingKeyValueOrClosedKeyFails) {
    os::RegistryKey key;
    char buffer[16] = "unchanged";
    size_t size = sizeof buffer;
    EXPECT_FALSE(key.Open("Software\\Nobody"));
    EXPECT_FALSE(key.IsOpen());
    // A failed Open leaves the key closed, and a query then reports size 0, the same as for a
    // missing value.
    EXPECT_FALSE(key.QueryValue("Tag", buffer, &size));
    EXPECT_EQ(size, 0u);

    dir_.Write("Software/Somebody.ini", "Other=1\n");
    ASSERT_TRUE(key.Open("Software\\Somebody"));
    size = sizeof buffer;
    EXPECT_FALSE(key.QueryValue("Tag", buffer, &size));
    EXPECT_EQ(size, 0u);
    key.Close();
    size = sizeof buffer;
    // "Other" was readable before Close, so this failure comes from closing alone.
    EXPECT_FALSE(key.QueryValue("Other", buffer, &size));
    EXPECT_STREQ(buffer, "unchanged");
}

TEST_F(RegistryTest, OversizedFileIsRefused) {
    // The first line is valid, yet the file is 6 bytes over the limit: reading stops after 65536
    // bytes once the last 6 arrive, and nothing of it is kept.
    dir_.Write("Big.ini", "Tag=x\n" + std::string(os::RegistryKey::kMaxFileSize, 'a'));
    os::RegistryKey key;
    EXPECT_FALSE(key.Open("Big"));
    EXPECT_FALSE(key.IsOpen());
}

TEST(RegistryFolderTest, DefaultFolderFollowsXdgConfigHome) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    std::string restore = saved ? saved : "";
    // An explicit folder takes precedence over the environment, so it is cleared first. The
    // default is worked out at each call, which is why changing the variable below is enough.
    os::SetRegistryFolder("");
    setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
    EXPECT_EQ(os::GetRegistryFolder(), "/somewhere/config/zentrix/registry");
    // A relative value is not valid for the variable and is ignored in favour of HOME.
    setenv("XDG_CONFIG_HOME", "relative/config", 1);
    const char* home = std::getenv("HOME");
    if (home && home[0]) {
        EXPECT_EQ(os::GetRegistryFolder(), std::string(home) + "/.config/zentrix/registry");
    }
    if (saved) {
        setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

}  // namespace
