// Tests of IniFile: line parsing, lookups, typed values, change tracking, the grouped save and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/ini_file.h"
#include "core/tests/read_file.h"
#include "platform/os/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using os::TempDir;

// Creates the parent directories first, since opening a stream does not. Binary mode keeps the
// line ends exactly as given, and the temporary stream is closed at the end of the statement, so
// the file is complete before a test loads it.
void WriteFile(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

using core_test::ReadFile;

// Loads text through the text form (which cuts the buffer in place, so it gets its own copy).
void LoadText(IniFile& ini, const std::string& text) {
    // The parser needs a writable text that ends in a null character. This buffer is gone when the
    // function returns, so the later lookups also rely on the entries having their own copies of
    // the text.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    ASSERT_TRUE(ini.LoadFromText(buffer.data()));
}

// Every entry as "section|key=value", in list order.
std::vector<std::string> Entries(IniFile& ini) {
    std::vector<std::string> out;
    // The link holds a pointer to the next link, not to the next entry. The cast is right only as
    // long as the link sits at the very start of IniEntry. An entry outside sections has a null
    // section, shown here as nothing before the bar.
    for (IniEntry* e = ini.GetFirstEntry(); e; e = reinterpret_cast<IniEntry*>(e->link.next)) {
        out.push_back(std::string(e->section ? e->section : "") + "|" + e->key + "=" + e->value);
    }
    return out;
}

using Lines = std::vector<std::string>;

// One text line (or a few) and the entries it yields.
struct ParseCase {
    // The entries are in the form that Entries() returns. keepEmptyValues is false unless a row
    // sets it, so a key with nothing after the equals sign normally yields no entry.
    const char* name;
    std::string text;
    Lines entries;
    bool keepEmptyValues = false;
};

// Keys and section names keep 63 characters and values 1023, so 70 letters come back as 63.
// Leading equals signs are skipped before the split: "==abc=1=2" becomes key "abc" with value
// "1=2", while "=5" leaves "5", which has no equals sign and is dropped. Only the last two control
// characters of a value are cut, so three tabs leave one. A line that starts with a blank or with
// # is skipped, and a header without a closing bracket or without a name is read as an ordinary
// line.
const ParseCase kIniParseTestCases[] = {
    ParseCase{"SpacesAroundEqualsStay", "KEY = 1\n", {"|KEY = 1"}},
    ParseCase{"NothingAfterEquals", "Name=\nName=\r\n", {}},
    ParseCase{"NothingAfterEqualsKeptWhenAsked", "[S]\nName=\nb=1\nc=\r\n=\n", {"S|Name=", "S|b=1", "S|c="}, true},
    ParseCase{"NoEquals", "just words\n", {}},
    ParseCase{"LeadingEqualsSkipped", "==abc=1=2\n", {"|abc=1=2"}},
    ParseCase{"OnlyEquals", "=5\n", {}},
    ParseCase{"CarriageReturnEndsValue", "v=x\r\nw=y\rz\n", {"|v=x", "|w=y"}},
    ParseCase{"TwoTrailingControlsCut", "v=a\t\t\t\n", {"|v=a\t"}},
    ParseCase{"TrailingSpacesKept", "v=a  \n", {"|v=a  "}},
    ParseCase{"HighBytesAreNotPrintable", "v=caf\xe9\n", {"|v=caf"}},
    ParseCase{"SkippedLines", " indented=1\n#c=1\n\n\r\nk=2", {"|k=2"}},
    ParseCase{"SlashLinesAreEntriesInText", "//c=1\n", {"|//c=1"}},
    ParseCase{"SectionPersistsRestIgnored",
              "a=0\n[Sec] junk\nb=1\nc=2\n[Two]\nd=3\n",
              {"|a=0", "Sec|b=1", "Sec|c=2", "Two|d=3"}},
    ParseCase{"EmptyHeaderIsAnOrdinaryLine", "[S]\n[]=5\n[]\n", {"S|[]=5"}},
    ParseCase{"UnclosedHeaderIsAnOrdinaryLine", "[S=1\n", {"|[S=1"}},
    ParseCase{"LongKeyCut", std::string(70, 'k') + "=v\n", {"|" + std::string(63, 'k') + "=v"}},
    ParseCase{"LongSectionCut", "[" + std::string(70, 's') + "]\nk=v\n", {std::string(63, 's') + "|k=v"}},
    ParseCase{"LongValueCut", "k=" + std::string(1500, 'v') + "\n", {"|k=" + std::string(1023, 'v')}}};

TEST(IniParseTest, YieldsEntries) {
    for (const ParseCase& param : kIniParseTestCases) {
        SCOPED_TRACE(param.name);
        IniFile ini;
        // Must be set before the text is loaded, because empty values are dropped during parsing
        // and cannot be brought back afterwards.
        ini.SetKeepEmptyValues(param.keepEmptyValues);
        LoadText(ini, param.text);
        EXPECT_EQ(Entries(ini), param.entries);
    }
}

TEST(IniFileTest, LookupsIgnoreCaseAndTakeTheFirstInFileOrder) {
    IniFile ini;
    LoadText(ini, "top=9\n[Video]\nWidth=800\nA=1\na=2\n");
    EXPECT_EQ(ini.GetInt("width", "VIDEO"), 800);
    // "A" and "a" are the same name to a lookup, and the first in the file answers, so the result
    // is 1 and not 2.
    EXPECT_EQ(ini.GetInt("A", "video"), 1);
    EXPECT_EQ(ini.GetString("Width", nullptr), nullptr);  // null section: only entries outside sections
    EXPECT_EQ(ini.GetInt("TOP", nullptr), 9);
    EXPECT_EQ(ini.GetInt("top", ""), 9);  // an empty section name means no section too
    EXPECT_EQ(ini.GetString("", nullptr), nullptr);
    EXPECT_EQ(ini.GetString(nullptr, nullptr), nullptr);
    EXPECT_TRUE(ini.HasSection("VIDEO"));
    EXPECT_FALSE(ini.HasSection("Audio"));
    EXPECT_FALSE(ini.HasSection(nullptr));
    // With a null section the index counts through the entire list: top is 0, Width is 1 and A is
    // 2. This differs from the lookups above, where null means outside sections. With "video" only
    // that section is counted, so index 2 is "a" and index 3 is past the end.
    EXPECT_STREQ(ini.GetKeyAt(2, nullptr), "A");
    EXPECT_STREQ(ini.GetKeyAt(2, "video"), "a");
    EXPECT_EQ(ini.GetKeyAt(3, "video"), nullptr);
    EXPECT_EQ(ini.GetKeyAt(-1, nullptr), nullptr);
}

TEST(IniFileTest, TypedGetters) {
    IniFile ini;
    LoadText(ini,
             "yes=yEs\ntrue=True\none=1\non=on\ntwo=2\nspace=1 \n"
             "int=12abc\nneg=-42\nhex=ff\nhex0x=0x1F\nfloat=2.5e1\n");
    // Only "yes", "true" and "1" count as true, in upper or lower case. The comparison takes the
    // value as a whole, so "1" followed by a space is false, and so are "on" and a missing key.
    struct {
        const char* key;
        bool expected;
    } bools[] = {{"yes", true},  {"true", true},   {"one", true},     {"on", false},
                 {"two", false}, {"space", false}, {"missing", false}};
    for (const auto& b : bools)
        EXPECT_EQ(ini.GetBool(b.key, nullptr), b.expected) << b.key;
    // Number parsing stops at the first character that does not fit, so "12abc" gives 12. Hex
    // values may come with or without the 0x prefix, and a missing key reads as zero.
    EXPECT_EQ(ini.GetInt("int", nullptr), 12);
    EXPECT_EQ(ini.GetLong("neg", nullptr), -42);
    EXPECT_EQ(ini.GetHex("hex", nullptr), 255u);
    EXPECT_EQ(ini.GetHex("hex0x", nullptr), 31u);
    EXPECT_DOUBLE_EQ(ini.GetFloat("float", nullptr), 25.0);
    EXPECT_EQ(ini.GetInt("missing", nullptr), 0);
    EXPECT_EQ(ini.GetHex("missing", nullptr), 0u);
    EXPECT_EQ(ini.GetFloat("missing", nullptr), 0.0);
}

TEST(IniFileTest, TypedSetters) {
    IniFile ini;
    // An object that has loaded nothing ignores its setters. Reset makes it an empty, usable one
    // without any file.
    ini.Reset();
    // SetFloat takes the section before the value, while the other setters here take the value
    // before the section. Values are written with two decimals, so a number read back may differ
    // from the one stored.
    ini.SetFloat("half", "S", 0.5);
    ini.SetFloat("third", "S", -1.0 / 3);
    ini.SetFloat("round", "S", 2.675);  // 2.67499999... as a double
    ini.SetInt("int", -7, "S");
    ini.SetLong("long", 123456789L, "S");
    ini.SetBool("on", true, "S");
    ini.SetBool("off", false, "S");
    // A null value is stored as an empty string, so the entry exists and the getter returns ""
    // rather than null.
    ini.SetString("null", nullptr, "S");
    EXPECT_STREQ(ini.GetString("half", "S"), "0.50");
    EXPECT_STREQ(ini.GetString("third", "S"), "-0.33");
    EXPECT_STREQ(ini.GetString("round", "S"), "2.67");
    EXPECT_STREQ(ini.GetString("int", "S"), "-7");
    EXPECT_STREQ(ini.GetString("long", "S"), "123456789");
    EXPECT_STREQ(ini.GetString("on", "S"), "TRUE");
    EXPECT_STREQ(ini.GetString("off", "S"), "FALSE");
    EXPECT_STREQ(ini.GetString("null", "S"), "");
}

TEST(IniFileTest, ChangeTracking) {
    IniFile ini;
    LoadText(ini, "[S]\nk=Value\nother=1\n");
    EXPECT_FALSE(ini.IsModified());
    EXPECT_EQ(ini.GetFirstEntry()->flags, 0u);
    ini.SetString("k", "VALUE", "s");  // equal to the saved value ignoring case
    EXPECT_FALSE(ini.IsKeyModified("k", "S"));
    EXPECT_FALSE(ini.IsModified());
    // After a set and a query the entry carries the read flag and nothing else. Its flags were 0
    // straight after loading.
    EXPECT_EQ(ini.GetFirstEntry()->flags, static_cast<uint32_t>(kIniEntryRead));
    // Being modified is a comparison with the saved value, not a record of past writes. Going from
    // "Value" to "changed" and back to "value" therefore ends up unmodified.
    ini.SetString("k", "changed", "S");
    EXPECT_TRUE(ini.IsKeyModified("k", "S"));
    ini.SetString("k", "value", "S");  // back to the saved value
    EXPECT_FALSE(ini.IsKeyModified("k", "S"));
    // A key added after loading has no saved value to compare with, so it counts as modified until
    // a save, even when it is set to the same text again.
    ini.SetString("new", "1", "S");
    EXPECT_TRUE(ini.IsKeyModified("new", "S"));
    ini.SetString("new", "1", "S");  // still new: nothing saved yet
    EXPECT_TRUE(ini.IsModified());
    // Keys longer than 63 characters name the same, cut entry every time.
    std::string longKey(80, 'x');
    // Both calls cut the 80 characters to the same 63, so the second finds the entry that the
    // first one made. The list then holds k, other, new and this one, which makes four.
    ini.SetString(longKey.c_str(), "a", "S");
    ini.SetString(longKey.c_str(), "b", "S");
    EXPECT_STREQ(ini.GetString(longKey.c_str(), "S"), "b");
    EXPECT_EQ(Entries(ini).size(), 4u);
}

class IniFileOnDisk : public testing::Test {
protected:
    TempDir dir_;
};

TEST_F(IniFileOnDisk, SaveGathersScatteredSections) {
    const std::string path = dir_ / "a.ini";
    WriteFile(path, "top=1\n[Alpha]\na1=1\n[Beta]\nb1=2\n[alpha]\na2=3\n// note\n# note\n");
    IniFile ini;
    ASSERT_TRUE(ini.Load(path.c_str()));
    // The additions are spread on purpose: one outside sections, one in a new section, and one in
    // an existing section spelled in another case. The save must put each with its group and not
    // at the end of the file.
    ini.SetString("late", "4", nullptr);
    ini.SetString("g1", "5", "Gamma");
    ini.SetString("b2", "6", "BETA");
    ASSERT_TRUE(ini.Save());
    // Entries outside sections come first, then the sections in the order they first appeared,
    // each under the spelling met first, so [alpha] joins [Alpha]. Order inside a group is kept.
    // Comment lines never became entries and so are not written back.
    EXPECT_EQ(ReadFile(path),
              "top=1\nlate=4\n"
              "\n[Alpha]\na1=1\na2=3\n"
              "\n[Beta]\nb1=2\nb2=6\n"
              "\n[Gamma]\ng1=5\n");
    EXPECT_FALSE(ini.IsModified());
    // After a successful save the saved value must match the current one, as later change checks
    // compare against it.
    for (IniEntry* e = ini.GetFirstEntry(); e; e = reinterpret_cast<IniEntry*>(e->link.next)) {
        EXPECT_TRUE(e->flags & kIniEntryWritten) << e->key;
        EXPECT_STREQ(e->savedValue, e->value);
    }
}

TEST_F(IniFileOnDisk, FirstHeaderHasNoBlankLineBeforeIt) {
    const std::string path = dir_ / "b.ini";
    IniFile ini;
    // Path and Reset together stand in for a load: the path says where to save, and Reset makes
    // the object accept entries.
    ini.SetPath(path.c_str());
    ini.Reset();
    ini.SetInt("x", 1, "One");
    ini.SetInt("y", 2, "Two");
    ini.SetInt("z", 3, "one");
    ASSERT_TRUE(ini.Save());
    // The blank line separates groups, so it is left out when nothing precedes the first header.
    // "one" joins "One" here as well.
    EXPECT_EQ(ReadFile(path), "[One]\nx=1\nz=3\n\n[Two]\ny=2\n");
}

TEST_F(IniFileOnDisk, EmptyValueIsSavedThenDroppedOnReload) {
    const std::string path = dir_ / "c.ini";
    IniFile ini;
    ini.SetPath(path.c_str());
    ini.Reset();
    ini.SetString("Name", "", nullptr);
    ini.SetString("Other", "x", "");  // an empty section is no section: no "[]" header
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(ReadFile(path), "Name=\nOther=x\n");
    // The second object reads with the default settings, which drop empty values. A key saved as
    // "Name=" is thus in the file but not in the reloaded list.
    IniFile again(nullptr, path.c_str());
    EXPECT_EQ(Entries(again), (Lines{"|Other=x"}));
}

TEST_F(IniFileOnDisk, FileLoadSkipsCommentsAndSplitsLongLines) {
    const std::string path = dir_ / "d.ini";
    // The first 1088 bytes are one piece; the rest of that line is read, and parsed, as a line of its own.
    WriteFile(path, "//c=1\n#c=2\n c=3\na=" + std::string(1086, 'x') + "b=2\nlast=1");
    IniFile ini(nullptr, path.c_str());
    ASSERT_TRUE(ini.IsLoaded());
    // The first three lines are skipped: files, unlike text, also drop lines that start with //.
    // "a=" plus 1086 letters fill the 1088-byte piece exactly, so "b=2" becomes an entry of its
    // own. The value is then cut to 1023, and the last line counts even without a line end.
    EXPECT_EQ(Entries(ini), (Lines{"|a=" + std::string(1023, 'x'), "|b=2", "|last=1"}));
}

TEST_F(IniFileOnDisk, PathsResolveCaseInsensitivelyAndSaveInPlace) {
    WriteFile(dir_ / "Settings/Zentrix.ini", "[LOGIN]\nUSERNAME=hero\n");
    // The path differs from the real one in its separators and in the case of both names, so the
    // load works only if the lookup goes through the directories ignoring case.
    const std::string windowsPath = dir_.path() + "\\SETTINGS\\zentrix.INI";
    IniFile ini(nullptr, windowsPath.c_str());
    ASSERT_TRUE(ini.IsLoaded());
    EXPECT_STREQ(ini.GetString("username", "login"), "hero");
    ini.SetString("USERNAME", "villain", "LOGIN");
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(ReadFile(dir_ / "Settings/Zentrix.ini"), "[LOGIN]\nUSERNAME=villain\n");
    // Saving under the spelling that was asked for would create a second file beside the first on
    // a case-sensitive file system. Counting the regular files shows that the original was
    // overwritten.
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path()))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 1) << "the save went to a second file";
}

TEST_F(IniFileOnDisk, MissingFileLeavesTheObjectUnloaded) {
    const std::string path = dir_ / "Settings/none.ini";
    IniFile ini;
    LoadText(ini, "k=1\n");
    // A failed load does not keep the old state: the list is emptied and the object counts as not
    // loaded until a load or a Reset succeeds.
    EXPECT_FALSE(ini.Load(path.c_str()));
    EXPECT_FALSE(ini.IsLoaded());
    EXPECT_EQ(ini.GetFirstEntry(), nullptr);  // the earlier contents are gone
    ini.SetString("k", "2", nullptr);         // ignored while not loaded
    EXPECT_EQ(ini.GetString("k", nullptr), nullptr);
    EXPECT_FALSE(ini.IsModified());
    EXPECT_FALSE(ini.Save());
    // Neither the failed load nor the refused save may create the missing directory.
    EXPECT_FALSE(fs::exists(dir_ / "Settings"));

    IniFile folder;
    LoadText(folder, "k=1\n");
    EXPECT_FALSE(folder.Load(dir_.path().c_str()));  // a directory is not a settings file
    EXPECT_FALSE(folder.IsLoaded());
    EXPECT_EQ(folder.GetFirstEntry(), nullptr);

    // Without a path Load fails at once. Reset still makes the object usable in memory, so here it
    // is the lack of a path that makes Save fail, not the lack of entries.
    IniFile noPath;
    EXPECT_FALSE(noPath.Load());
    noPath.Reset();
    noPath.SetString("k", "1", nullptr);
    EXPECT_FALSE(noPath.Save());  // nowhere to write
}

TEST_F(IniFileOnDisk, ResetStartsANewFile) {
    const std::string path = dir_ / "new.ini";
    IniFile ini;
    // The load fails but the path is remembered, so the Save after Reset creates the file there
    // without a call to SetPath.
    ASSERT_FALSE(ini.Load(path.c_str()));
    ini.Reset();
    ini.SetInt("Width", 1024, "Video");
    ASSERT_TRUE(ini.Save());
    EXPECT_EQ(ReadFile(path), "[Video]\nWidth=1024\n");
}

TEST_F(IniFileOnDisk, FailedSaveKeepsTheEntriesUnsaved) {
    // The three cases fail in different ways. The first two cannot be opened as a file for
    // writing, while /dev/full on Linux opens normally and refuses the data, so the error appears
    // only when the text is written or flushed.
    struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"directory missing", dir_ / "no/such/dir/x.ini"},
        {"path is a directory", dir_.path()},
        {"device full", "/dev/full"},
    };
    for (const auto& c : cases) {
        IniFile ini;
        ini.SetPath(c.path.c_str());
        ini.Reset();
        ini.SetString("k", "v", "S");
        EXPECT_FALSE(ini.Save()) << c.name;
        // A failed save must leave the entry as unsaved as it was, with no saved value, so that a
        // later attempt still knows there is something to write.
        EXPECT_TRUE(ini.IsKeyModified("k", "S")) << c.name;
        EXPECT_EQ(ini.GetFirstEntry()->savedValue, nullptr) << c.name;
    }
}

TEST(IniFileTest, RemoveKeyAndRemoveUnwritten) {
    IniFile ini;
    LoadText(ini, "a=1\nb=2\n[S]\nc=3\nd=4\n");
    ini.RemoveKey("B", nullptr);
    ini.RemoveKey("c", nullptr);  // not in that section: stays
    EXPECT_EQ(Entries(ini), (Lines{"|a=1", "S|c=3", "S|d=4"}));
    // The marks decide what RemoveUnwritten keeps: a and d stay, and c, which has no mark, goes.
    // The section in the second call is matched without regard to case.
    ini.MarkWritten("a", nullptr);
    ini.MarkWritten("d", "s");
    ini.RemoveUnwritten();
    EXPECT_EQ(Entries(ini), (Lines{"|a=1", "S|d=4"}));
    // Appending needs a valid end of list, so this checks that the removal left the end in order.
    ini.SetString("e", "5", "S");  // the list is usable afterwards
    EXPECT_EQ(Entries(ini).size(), 3u);
}

TEST(IniFileTest, MoveLoginKeyAfter) {
    IniFile ini;
    LoadText(ini, "[Other]\nUSERNAME=o\n[LOGIN]\nPASSWORD=x\nSERVER=s\nUSERNAME=u\nREMEMBERPASSWORD=1\n");
    // Only entries in LOGIN are looked at, so the USERNAME in [Other], which comes first in the
    // list, is neither moved nor used as the target.
    ini.MoveLoginKeyAfter("PASSWORD", "USERNAME");
    EXPECT_EQ(Entries(ini), (Lines{"Other|USERNAME=o", "LOGIN|SERVER=s", "LOGIN|USERNAME=u", "LOGIN|PASSWORD=x",
                                   "LOGIN|REMEMBERPASSWORD=1"}));
    const Lines before = Entries(ini);
    ini.MoveLoginKeyAfter("PASSWORD", "MISSING");
    // Moving an entry behind itself must change nothing; unlinking it and linking it to itself
    // would break the list.
    ini.MoveLoginKeyAfter("PASSWORD", "password");  // after itself
    EXPECT_EQ(Entries(ini), before);
    // The moved entry becomes the last one, so the list's end has to move with it. The append
    // below would otherwise land in the wrong place or lose entries.
    ini.MoveLoginKeyAfter("SERVER", "REMEMBERPASSWORD");  // after the last entry
    EXPECT_EQ(Entries(ini), (Lines{"Other|USERNAME=o", "LOGIN|USERNAME=u", "LOGIN|PASSWORD=x",
                                   "LOGIN|REMEMBERPASSWORD=1", "LOGIN|SERVER=s"}));
    ini.SetString("last", "1", "LOGIN");  // appends behind the moved tail
    EXPECT_EQ(Entries(ini).back(), "LOGIN|last=1");
}

// What a lookup must find: the first entry in list order whose key and section equal the asked ones without regard
// to case over their first 63 characters, a null or empty section meaning none.
const char* Scanned(IniFile& ini, const std::string& key, const char* section) {
    // Cuts to 63 characters first and then lowers the ASCII letters only, so that two long names
    // which differ after the 63rd character compare as equal.
    const auto fold = [](std::string text) {
        text.resize(std::min<size_t>(text.size(), 63));
        for (char& c : text)
            c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        return text;
    };
    const bool none = !section || !*section;
    for (IniEntry* e = ini.GetFirstEntry(); e; e = reinterpret_cast<IniEntry*>(e->link.next))
        if (fold(e->key) == fold(key) && (none ? !e->section : e->section && fold(e->section) == fold(section)))
            return e->value;
    return nullptr;
}

// Lookups answer as a scan of the list would, through every change: names repeated in other cases, names longer
// than what is kept, the first of two equal names removed or moved behind the other, keys added and the list
// emptied and read again.
TEST(IniFileTest, LookupsStayThoseOfTheListThroughEveryChange) {
    // Both names are exactly as long as what is kept. The text adds "TAIL" and "more" to them and
    // the probes add other endings, so they can meet only if both sides are cut alike.
    const std::string longKey = std::string(63, 'x'), longSection = std::string(63, 's');
    const std::string text = "k=top\n[S]\nK=first\nk=second\n" + longKey + "TAIL=long\n[" + longSection +
                             "more]\nk=in long\n[LOGIN]\nu=1\nU=2\np=3\n";
    const std::vector<std::pair<std::string, std::string>> probes = {{"k", ""},          {"K", "s"},
                                                                     {longKey, "S"},     {longKey + "other", "s"},
                                                                     {"k", longSection}, {"k", longSection + "x"},
                                                                     {"u", "login"},     {"P", "LOGIN"},
                                                                     {"new", "S"},       {"missing", "S"},
                                                                     {"k", "LOGIN"}};
    IniFile ini;
    LoadText(ini, text);
    // Runs the probes through the lookup and through the plain scan and compares the results. A
    // missing entry becomes "(none)", so that it differs from an empty value and no null pointer
    // reaches a string.
    const auto check = [&](const char* step) {
        for (const auto& [key, section] : probes) {
            const char* expected = Scanned(ini, key, section.c_str());
            const char* found = ini.GetString(key.c_str(), section.c_str());
            EXPECT_EQ(found ? std::string(found) : "(none)", expected ? std::string(expected) : "(none)")
                << step << ": " << key << " in [" << section << "]";
        }
    };
    check("loaded");
    EXPECT_STREQ(ini.GetString("k", "S"), "first");
    // Takes away the entry that answered until now. A lookup that remembered it must move on to
    // the second "k", which is next in list order.
    ini.RemoveKey("k", "s");
    check("first of two removed");
    EXPECT_STREQ(ini.GetString("K", "S"), "second");
    ini.SetString("new", "added", "S");
    ini.SetString("K", "changed", "s");
    check("set");
    // The order in LOGIN changes from u, U, p to U, p, u. Nothing was removed, yet the first match
    // is now "U=2".
    ini.MoveLoginKeyAfter("u", "p");
    check("first of two moved behind");
    EXPECT_STREQ(ini.GetString("u", "LOGIN"), "2");
    // The mark goes to the first match, which is now "U=2". Only that entry and "new" survive the
    // removal below.
    ini.MarkWritten("u", "LOGIN");
    ini.MarkWritten("new", "S");
    ini.RemoveUnwritten();
    check("unwritten removed");
    EXPECT_STREQ(ini.GetString("U", "login"), "2");
    // Loading again replaces the contents, so "new", which was only ever set in memory, must be
    // gone from the lookups too.
    LoadText(ini, text);
    check("read again");
    EXPECT_EQ(ini.GetString("new", "S"), nullptr);
}

TEST(IniFileTest, ReadersAndAWriterOnTwoThreads) {
    IniFile ini;
    ini.Reset();
    // The key exists before the thread starts, so the reader never meets a missing entry.
    ini.SetInt("counter", 0, "S");
    constexpr int kRounds = 3000;
    std::thread writer([&] {
        for (int i = 1; i <= kRounds; ++i)
            ini.SetInt("counter", i, "S");
    });
    // The typed getters parse while the entry list is locked, so a value being replaced is never read
    // after it was freed (AddressSanitizer would report it).
    int last = 0;
    bool monotonic = true;
    // The loop is sure to end because the writer's final value, 3000, stays in place. The reader
    // may miss values in between but must never see one lower than the last.
    while (last < kRounds) {
        int now = ini.GetInt("counter", "S");
        monotonic = monotonic && now >= last;
        last = now;
    }
    // The thread uses ini by reference, so it has to finish before ini is destroyed.
    writer.join();
    EXPECT_TRUE(monotonic);
}

}  // namespace
