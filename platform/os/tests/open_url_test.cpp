// The web-address opener: which addresses open, the argv it starts, and the line a refusal leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/open_url.h"

namespace {

// Runs the opener against two hooks, one recording launches and one capturing log lines, so no
// browser starts. Each address must leave a trace in exactly one of them: an argv when it opens, a
// line when it is refused. The log hook is a lambda without captures, so its lines go to this
// file-level vector, which SetUp empties for each test.
std::vector<std::string> g_lines;

class OpenUrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        os::RecordUrlLaunches(&launches_);
        os::SetUrlLogWriter([](const char* line) { g_lines.push_back(line); });
    }
    // The recorder holds a pointer to launches_, so it must be unset before the fixture is
    // destroyed.
    void TearDown() override {
        os::RecordUrlLaunches(nullptr);
        os::SetUrlLogWriter(nullptr);
    }
    std::vector<std::vector<std::string>> launches_;
};

struct UrlCase {
    const char* name;
    std::string url;
    bool opens;
};

TEST_F(OpenUrlTest, OnlyPlainHttpAndHttpsAddressesStartXdgOpenWithTheAddressAsOneArgument) {
    const UrlCase cases[] = {
        {"http", "http://example.org/page?a=1&b=2", true},
        {"https", "https://example.org/", true},
        {"scheme in capitals", "HTTPS://example.org", true},
        {"a shell's characters stay one argument", "http://example.org/$(reboot);x|y`z`", true},
        {"file", "file:///etc/passwd", false},
        {"javascript", "javascript:alert(1)", false},
        {"scheme-relative", "//example.org", false},
        {"no scheme", "example.org", false},
        {"option-like", "--help", false},
        {"scheme only", "http://", false},
        {"no host", "https:///etc/passwd", false},
        {"space", "http://example.org/a b", false},
        {"line feed", "http://example.org/\nrm", false},
        {"empty", "", false},
        {"too long", "http://example.org/" + std::string(os::kMaxUrlLength, 'a'), false},
        {"longest", "http://e.org/" + std::string(os::kMaxUrlLength - 13, 'a'), true},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole table, so every row has to start with empty records.
        launches_.clear();
        g_lines.clear();
        EXPECT_EQ(os::IsWebAddress(c.url.c_str()), c.opens);
        EXPECT_EQ(os::OpenUrl(c.url.c_str()), c.opens);
        if (c.opens) {
            ASSERT_EQ(launches_.size(), 1u);
            EXPECT_EQ(launches_[0], (std::vector<std::string>{"xdg-open", c.url}));
            EXPECT_TRUE(g_lines.empty());
        } else {
            EXPECT_TRUE(launches_.empty());
            // One line after both calls: checking and then opening must not report the same
            // refusal twice.
            ASSERT_EQ(g_lines.size(), 1u);
            EXPECT_NE(g_lines[0].find("Refused to open"), std::string::npos) << g_lines[0];
            // The refused text is shown cut and without its control characters.
            EXPECT_EQ(g_lines[0].find('\n'), std::string::npos);
            EXPECT_LT(g_lines[0].size(), 140u);
        }
    }
}

TEST_F(OpenUrlTest, ANullAddressIsRefused) {
    EXPECT_FALSE(os::IsWebAddress(nullptr));
    EXPECT_FALSE(os::OpenUrl(nullptr));
    EXPECT_TRUE(launches_.empty());
    // Null takes the same path as other refusals and still leaves its line.
    EXPECT_EQ(g_lines.size(), 1u);
}

}  // namespace
