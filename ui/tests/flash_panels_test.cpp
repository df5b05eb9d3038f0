// The UI manager's Flash panels over the real Flash layer with recording provider movies: the panel slots and the
// object panel list, the calls that feed the panels, the messenger's lists, the profile key list, new mail and the
// page addresses that carry the player's identity.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/list.h"
#include "platform/os/open_url.h"
#include "render/flash/v3d_flash.h"
#include "tools/test_rows.h"
#include "ui/flash_panels.h"
#include "ui/tests/ui_fixture.h"
#include "ui/ui_manager.h"

namespace {

std::vector<std::string> g_calls;

// Renders the arguments as they appear in g_calls, each after a space. Anything that is not a
// string is read as a number and cut to a whole one.
std::string Args(const FlashValueList* args) {
    std::string out;
    for (int i = 0; i < V3D_FlashArgCount(args); ++i) {
        const FlashValue* v = V3D_FlashArgAt(args, i);
        out += v->type == FLASH_VALUE_STRING ? std::string(" ") + V3D_FlashValueGetString(v)
                                             : " " + std::to_string(static_cast<int>(V3D_FlashValueGetNumber(v)));
    }
    return out;
}

// Counts up from 1, so each movie has its own instance value and none is zero.
intptr_t Create(FlashMovie*, void*) {
    static intptr_t next = 1;
    return next++;
}
void Destroy(FlashMovie* m, intptr_t) {
    g_calls.push_back(std::string("destroy ") + V3D_FlashGetMovieName(m));
}
int Advance(FlashMovie*, intptr_t, float) {
    return 1;
}
int Display(FlashMovie*, intptr_t) {
    return 1;
}
void Message(FlashMovie*, intptr_t, int, int, int, int, int) {}
// Logs the movie name, the path and the arguments. The reply is a string literal, so the pointer
// stays valid after the return.
const char* Invoke(FlashMovie* m, intptr_t, const char* path, const FlashValueList* args) {
    g_calls.push_back(std::string(V3D_FlashGetMovieName(m)) + " " + path + Args(args));
    return "";
}
int SetVariable(FlashMovie* m, intptr_t, const char* path, const char* text) {
    g_calls.push_back(std::string(V3D_FlashGetMovieName(m)) + " " + path + "=" + text);
    return 1;
}

// The application's opener as the panels see it: the movie by key, made on first use.
std::vector<std::string> g_opens;
// The log line shows which flags the manager passed. Closing destroys the movie found under the
// key and returns null; opening an existing key returns the same movie, which is why opening tips
// twice yields equal pointers.
FlashMovie* Open(const char* name, bool open, const char* suffix, bool resume, bool focus) {
    const std::string key = suffix ? std::string(name) + "_" + suffix : std::string(name);
    g_opens.push_back(key + (open ? " open" : " close") + (resume ? " resume" : "") + (focus ? " focus" : ""));
    FlashMovie* movie = V3D_FlashFindUIMovie(key.c_str());
    if (!open) {
        V3D_FlashDestroyMovie(movie);
        return nullptr;
    }
    if (!movie) {
        movie = V3D_FlashCreateMovie(V3D_FlashLoadMovieDef(name), 800, 600, 0.0f, 0);
        V3D_FlashAddUIMovie(movie, key.c_str());
    }
    return movie;
}

// The two objects differ only in the first number, so a lookup that compared just the second would
// mix them up.
constexpr UID kKiosk{41, 7};
constexpr UID kSign{42, 7};

class FlashPanelsTest : public uitest::UiTest {
protected:
    // The order matters: the Flash layer and its providers come first, then the opener hook, then
    // BuildUI, which already opens the tips panel through that hook. Only g_calls is cleared
    // afterwards; g_opens keeps the build's own opening for the first test to check.
    void SetUp() override {
        uitest::UiTest::SetUp();
        g_calls.clear();
        g_opens.clear();
        V3D_FlashInit(nullptr);
        for (const char* name : {"tips", "im", "image", "phone", "profile", "kiosk", "start"}) {
            FlashMovieProvider* p = V3D_FlashRegisterProvider(name, Create, Destroy, Advance, Display, Message);
            ASSERT_NE(p, nullptr);
            // These two callbacks are not parameters of the registration, so they are set on the
            // returned provider before a movie is made from it.
            p->invoke = Invoke;
            p->setVariable = SetVariable;
        }
        ResetFlashPanelLinks();
        FlashPanels().showFlashMovie = Open;
        ui = new UIMgr;
        SetTheUIMgr(ui);
        ASSERT_TRUE(ui->BuildUI());
        g_calls.clear();
    }
    // The manager goes before the Flash layer is shut down, because it still holds movies of that
    // layer.
    void TearDown() override {
        SetTheUIMgr(nullptr);
        delete ui;
        ResetFlashPanelLinks();
        V3D_FlashShutdown();
        uitest::UiTest::TearDown();
    }
    // The list may not exist yet; that counts as no panels.
    int ListedPanels() const { return ui->objectPanels ? ui->objectPanels->count : 0; }

    UIMgr* ui = nullptr;
};

TEST_F(FlashPanelsTest, SlotsTakeTheirOwnNamesWholeAndObjectPanelsAreListedOncePerObject) {
    // The build opened the help tips, kept on top, as the layout asks by default.
    EXPECT_EQ(g_opens, std::vector<std::string>{"tips open focus"});
    EXPECT_NE(ui->tipsMovie, nullptr);
    g_opens.clear();
    // "im" fills its slot; "image" is another panel and fills none.
    FlashMovie* im = ui->ToggleFlashPanel("im", true, UID{});
    ASSERT_NE(im, nullptr);
    EXPECT_EQ(ui->imMovie, im);
    FlashMovie* image = ui->ToggleFlashPanel("image", true, UID{});
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(ui->imMovie, im);
    EXPECT_EQ(ListedPanels(), 0);  // a panel without an object is not listed

    // The tips panel of a world object, opened twice: one entry; a loaded panel with an object is not restarted.
    FlashMovie* tips = ui->ToggleFlashPanel("tips", true, kKiosk);
    EXPECT_EQ(ui->ToggleFlashPanel("tips", true, kKiosk), tips);
    EXPECT_EQ(ui->tipsMovie, tips);
    EXPECT_EQ(ListedPanels(), 1);
    ui->ToggleFlashPanel("kiosk", true, kSign);
    EXPECT_EQ(ListedPanels(), 2);
    // Panels without an object are opened with "resume", those with one without it. Both openings
    // of the tips panel reach the opener, though only one entry is listed.
    EXPECT_EQ(g_opens, (std::vector<std::string>{"im open resume", "image open resume", "tips open", "tips open",
                                                 "kiosk open"}));

    // Closing destroys the movie, clears the slot and takes the entry out.
    EXPECT_EQ(ui->ToggleFlashPanel("tips", false, kKiosk), nullptr);
    EXPECT_EQ(ui->tipsMovie, nullptr);
    EXPECT_EQ(ListedPanels(), 1);
    // The handle itself must be dead, not merely forgotten by the manager.
    EXPECT_FALSE(V3D_FlashIsMovie(tips));
}

TEST_F(FlashPanelsTest, ObjectPanelsGetTheirDocumentTheChatAndTheLostConnection) {
    ui->ToggleFlashPanel("kiosk", true, kKiosk);
    ui->ToggleFlashPanel("tips", true, kSign);
    g_calls.clear();
    ui->SetPanelXmlDocument(kKiosk, "<a/>");
    // No listed panel belongs to this object, so its document must not show up in the calls.
    ui->SetPanelXmlDocument(UID{99, 1}, "<unlisted/>");
    // Only the low byte of the first argument reaches the movies: 0x105 arrives as 5. The sender's
    // id is passed as two numbers, 3 and 4, ahead of the name and text.
    ui->BroadcastChatToPanels(0x105, UID{3, 4}, "Bob", "hi there");
    ui->NotifyConnectionLost();
    EXPECT_EQ(g_calls, (std::vector<std::string>{
                           "kiosk _root.SetXMLDocument <a/>",
                           "kiosk _root.ChatMessage 5 3 4 Bob hi there",
                           "tips _root.ChatMessage 5 3 4 Bob hi there",
                           "kiosk _root.ConnectionLost",
                           "tips _root.ConnectionLost",
                       }));

    // A panel closed from inside is forgotten: its slot and its entry.
    FlashMovie* tips = ui->tipsMovie;
    // Reports a close that has already happened in the movie. The slot and the entry go, while the
    // kiosk keeps getting its calls.
    ui->OnFlashPanelClosed(tips);
    EXPECT_EQ(ui->tipsMovie, nullptr);
    EXPECT_EQ(ListedPanels(), 1);
    g_calls.clear();
    ui->NotifyConnectionLost();
    EXPECT_EQ(g_calls, std::vector<std::string>{"kiosk _root.ConnectionLost"});
}

TEST_F(FlashPanelsTest, TheMessengerMirrorsTheFriendAndIgnoreLists) {
    ui->OnFriendUpdate("Bram", 1, 2, 3);
    ui->OnIgnoreAdd("Troll");
    EXPECT_TRUE(ui->IsFriend("Bram"));
    EXPECT_TRUE(ui->IsIgnored("Troll"));
    EXPECT_TRUE(g_calls.empty());  // no messenger open: nothing called

    FlashMovie* im = ui->ToggleFlashPanel("im", true, UID{});
    // With false the lists are not sent; the same call with true sends every stored friend and
    // ignored name.
    ui->FillIMLists(im, false);
    EXPECT_TRUE(g_calls.empty());
    ui->FillIMLists(im, true);
    ui->OnFriendUpdate("Bram", 1, 2, 35);  // an update keeps one entry
    ui->OnIgnoreAdd("Troll");              // a listed name is not added twice
    ui->OnFriendDelete("bRAM");            // names compare without case on delete
    ui->OnIgnoreDelete("troll");
    // Of a friend's three numbers only the last reaches the movie. The second ignore of Troll adds
    // no entry but is still sent, and deletions pass on the name as the caller spelt it.
    EXPECT_EQ(g_calls, (std::vector<std::string>{
                           "im _root.data.IMUpdate Bram 3",
                           "im _root.data.IMIgnoreUpdate Troll",
                           "im _root.data.IMUpdate Bram 35",
                           "im _root.data.IMIgnoreUpdate Troll",
                           "im _root.data.IMDelete bRAM",
                           "im _root.data.IMIgnoreDelete troll",
                       }));
    EXPECT_EQ(ui->friends->count, 0);
    EXPECT_EQ(ui->ignores->count, 0);
}

TEST_F(FlashPanelsTest, NewMailFromAnIgnoredSenderChangesNothing) {
    bool mark = false;
    static bool* markPtr = &mark;
    FlashPanels().vitalsSetNewMail = [](const UID& sender) { *markPtr = !sender.IsNull(); };
    // The slot for cash and mail is filled by hand here; both NewMail and SetCash go to this
    // movie.
    ui->cashMailMovie = ui->ToggleFlashPanel("start", true, UID{});
    ui->OnIgnoreAdd("Troll");
    ui->OnNewMail("Troll", UID{5, 5});
    EXPECT_FALSE(mark);
    EXPECT_TRUE(g_calls.empty());
    ui->OnNewMail("Bram", UID{5, 5});
    EXPECT_TRUE(mark);
    ui->SetCash(1234);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"start _root.data.NewMail 1", "start _root.data.SetCash 1234"}));
}

// The field "taken" is the expected return value; when it is false the keys are not looked at.
struct KeyRow {
    const char* name;
    const char* list;
    bool taken;
    std::vector<std::string> keys;
};

TEST_F(FlashPanelsTest, TheProfileKeyListIsSplitAtSemicolons) {
    const KeyRow rows[] = {
        {"none", "", false, {}},
        {"one key without a semicolon", "gender", false, {}},
        {"two keys", "gender;age", true, {"gender", "age"}},
        {"four keys, three semicolons, one empty", "a;;b;c", true, {"a", "", "b", "c"}},
    };
    for (const KeyRow& r : rows) {
        SCOPED_TRACE(r.name);
        char** keys = nullptr;
        int16_t count = -1;
        // A list counts only if it has at least one semicolon, so "gender" alone is refused. Empty
        // parts are kept: "a;;b;c" gives four keys, the second empty.
        EXPECT_EQ(SplitProfileKeys(r.list, &keys, &count), r.taken);
        std::vector<std::string> got;
        for (int i = 0; r.taken && i < count; ++i) {
            got.push_back(keys[i]);
            // The caller owns both the strings and the array, so each key is freed here and the
            // array after the loop.
            free(keys[i]);
        }
        free(keys);
        EXPECT_EQ(got, r.keys);
    }

    // A list without ";" tells the open profile panel that no values will come; a real list is learnt once.
    UIMgr::ShowProfilePanel(ui, nullptr);
    ui->LearnProfileKeys("gender");
    EXPECT_EQ(g_calls, std::vector<std::string>{"profile _global.done=true"});
    EXPECT_EQ(ui->profileKeyCount, 0);
    ui->LearnProfileKeys("gender;age;city");
    // Keys are already known by now, so this second list is ignored and the count stays at three.
    ui->LearnProfileKeys("other;list");
    ASSERT_EQ(ui->profileKeyCount, 3);
    EXPECT_STREQ(ui->profileKeys[2], "city");

    // Values go into the movie of the profile shown; another name's movie is missing.
    g_calls.clear();
    const ProfilePair pairs[] = {{"gender", "female"}, {"age", "30"}};
    // A null name means the profile currently shown. "Bob" has no movie, so the second call sets
    // nothing. The "done" variable follows the last value.
    SetProfileMovieValues(nullptr, pairs, 2);
    SetProfileMovieValues("Bob", pairs, 2);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"profile _global.gender=female", "profile _global.age=30",
                                                 "profile _global.done=true"}));
}

struct AddressRow {
    const char* name;
    const char* address;
    const char* expected;
};

TEST(FlashPageAddress, TheTicketGoesOnlyToAllowListedHosts) {
    // The list is split at commas, and the blank after one must not matter.
    const char* hosts = "example.com, pages.zentrix.test";
    const AddressRow rows[] = {
        {"listed host", "http://example.com/a", "http://example.com/a?sysid=7&gst=T0K"},
        {"listed host over https with a port", "https://EXAMPLE.com:8080/",
         "https://EXAMPLE.com:8080/?sysid=7&gst=T0K"},
        {"a host under a listed one", "http://www.example.com/", "http://www.example.com/?sysid=7&gst=T0K"},
        {"a host that only ends in a listed name", "http://badexample.com/", "http://badexample.com/"},
        {"a listed name as the user part", "http://example.com@evil.test/", "http://example.com@evil.test/"},
        {"another host", "http://evil.test/?q=example.com", "http://evil.test/?q=example.com"},
        {"not a web address", "file:///etc/passwd", "file:///etc/passwd"},
    };
    for (const AddressRow& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(TicketedPageAddress(r.address, 7, "T0K", hosts), r.expected);
    }
    // Without a list no host qualifies, and the address comes back unchanged.
    EXPECT_EQ(TicketedPageAddress("http://example.com/", 7, "T0K", nullptr), "http://example.com/");
    // The address alone is 19 + 250 = 269 characters. One that is too long gives an empty string
    // rather than a cut address.
    EXPECT_EQ(TicketedPageAddress(("http://example.com/" + std::string(250, 'a')).c_str(), 7, "T0K", hosts), "");
}

TEST_F(FlashPanelsTest, WebPagesOpenTheConfiguredAddressWithTheEncodedTicket) {
    uitest::Shell().config = {{"Navigator URL", "http://example.com/nav"},
                              {"EncodeTicket", "TRUE"},
                              {"TicketHosts", "example.com"},
                              {"AttributesURL", "https://example.com/attr?id=%d"}};
    uitest::InstallShell();
    FlashPanels().webIdentity = [](int32_t* systemId, char* ticket, size_t size) {
        *systemId = 12;
        snprintf(ticket, size, "abc");
        return true;
    };
    static std::vector<std::string> attributePages;
    // The vector is static for the captureless hook, so it is emptied here in case the test runs
    // again in the same process.
    attributePages.clear();
    FlashPanels().openAttributesBrowser = [](const char* address) { attributePages.push_back(address); };
    std::vector<std::vector<std::string>> launches;
    os::RecordUrlLaunches(&launches);
    ui->OpenWebPage("Navigator URL", false);
    // True means the text is the address itself, where false looks it up as a configuration key.
    // This host is not listed, so the page opens without a ticket.
    ui->OpenWebPage("http://other.test/x", true);
    ui->OpenWebPage("Unset Key", false);  // not an address: nothing opens
    // The attributes page goes to the game's own browser window, never to the system's browser.
    ui->OpenAttributesPage(5);
    // Recording stops before the local vector goes out of scope, since the recorder holds a
    // pointer to it.
    os::RecordUrlLaunches(nullptr);
    ASSERT_EQ(launches.size(), 2u);
    // With EncodeTicket on, the ticket is sent in Base64: "abc" becomes "YWJj".
    EXPECT_EQ(launches[0][1], "http://example.com/nav?sysid=12&gst=YWJj");
    EXPECT_EQ(launches[1][1], "http://other.test/x");
    // The id replaces %d in the configured address. No ticket is added, although the host is on
    // the list.
    EXPECT_EQ(attributePages, (std::vector<std::string>{"https://example.com/attr?id=5"}));
}

}  // namespace
