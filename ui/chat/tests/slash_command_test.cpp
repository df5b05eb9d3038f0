// The slash-command registry: the dispatcher's answers, help, Tab completion and the built-in table as registered.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "tools/test_rows.h"
#include "ui/chat/chat_commands.h"
#include "ui/chat/tests/chat_fixture.h"

namespace {

using chattest::ChatTest;
using chattest::S;

// Drives slash commands through a real chat manager with recording handlers and checks what the
// player sees, what the handlers receive and what the dispatcher answers. Options and the call
// list are static, because the handler lambdas capture nothing; SetUp resets them and fills the
// handler table before a test makes its chat. Run then sends one line to window 0, keeps the
// answer and returns the lines the window gained. The remaining tests cover help, Tab completion
// in both directions, the registry's contents and the chat command that opens tabs.
struct Options {
    bool privileged = false;
    bool special2 = false;
    // On by default, so the duel commands are registered unless a test clears this before
    // MakeChat.
    bool dueling = true;
};
// The handlers look this up on each call, so a test can change an option in the middle of its run
// and the next command sees it.
Options& Opt() {
    static Options options;
    return options;
}
// Holds one entry per handler call, as "name|argument" in call order. An empty list therefore
// proves that a command was refused or has no recording handler.
std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

class SlashCommandTest : public ChatTest {
protected:
    // Does not make the chat itself. Each test calls MakeChat once its options and config are set,
    // because some of them, such as dueling, matter when the commands are registered.
    void SetUp() override {
        ChatTest::SetUp();
        // The options and the call list are statics that outlive a fixture, so without these
        // resets one test's settings and calls would leak into the next.
        Opt() = Options{};
        Calls().clear();
        // Starting from an empty table leaves commands such as "tell" without a handler, which the
        // dispatch rows count on.
        ChatCommandHandlers() = ChatCommandHandlerTable{};
        ChatCommandHandlerTable& t = ChatCommandHandlers();
        // Two emotes; "random" is one of them as in the shipped lists.
        t.findEmote = [](const char* name, int* flag) {
            *flag = 0;
            // The comparison is exact, so the row that types "Wave" relies on the name arriving in
            // lower case. -1 means that there is no such emote.
            return std::string(name) == "wave" ? 5 : std::string(name) == "random" ? 9 : -1;
        };
        // Writes straight into the window, so "help emotes" is checked by the lines that appear
        // there and not by a returned list.
        t.listEmotes = [](ChatMgr*, ChatWnd* w) {
            w->AddLine("", "wave", 13, 49, false, false, 0);
            w->AddLine("", "random", 13, 49, false, false, 0);
        };
        t.special2 = [] { return Opt().special2; };
        t.duelingEnabled = [] { return Opt().dueling; };
        // Appending to a std::string needs a non-null argument. A command typed without one must
        // arrive as an empty string, recorded as "version|".
        t.version = [](ChatMgr*, ChatWnd*, const char* a, intptr_t) { Calls().push_back(std::string("version|") + a); };
        t.fog = [](ChatMgr*, ChatWnd*, const char* a, intptr_t) { Calls().push_back(std::string("fog|") + a); };
        t.tip = [](ChatMgr*, ChatWnd*, const char* a, intptr_t) { Calls().push_back(std::string("tip|") + a); };
        // Recorded in lower case although the handler member is in mixed case; the expected entry
        // is "buildgraph|row".
        t.BuildGraph = [](ChatMgr*, ChatWnd*, const char* a, intptr_t) {
            Calls().push_back(std::string("buildgraph|") + a);
        };
        // Read at each question, so Tab completion changes its offers as soon as a test flips the
        // option.
        ChatLinks().privileged = [] { return Opt().privileged; };
    }
    // The base fixture goes down first, while the handlers are still in place; then the global
    // table is emptied so that no handler is left for another test.
    void TearDown() override {
        ChatTest::TearDown();
        ChatCommandHandlers() = ChatCommandHandlerTable{};
    }

    // The lines the view gained since `before` lines.
    std::vector<std::string> LinesSince(ChatWnd* w, size_t before) const {
        // Splits the view's text at line breaks, so one help text with breaks in it counts as
        // several lines, as "help friend" expects.
        std::vector<std::string> lines;
        std::istringstream in(w->ViewText());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        // The min keeps the start inside the list if the view now holds fewer lines than before;
        // the result is then empty. With 5 lines and before = 3, the last two come back.
        return std::vector<std::string>(lines.begin() + long(std::min(before, lines.size())), lines.end());
    }
    size_t LineCount(ChatWnd* w) const { return LinesSince(w, 0).size(); }

    // Needs MakeChat first. Returns just what this command added to window 0, so earlier output
    // never has to be cleared.
    std::vector<std::string> Run(const char* line) {
        ChatWnd* w = Window(0);
        // Must be counted before the command runs; the difference is the command's own output.
        const size_t before = LineCount(w);
        answer = chat->ExecuteSlashCommand(line, w);
        return LinesSince(w, before);
    }

public:
    // The dispatcher's last answer: true when the line was dealt with here, which includes a
    // refusal, and false when it still has to go out.
    bool answer = false;
    void MakeChatForRows() { MakeChat(); }
    // Run is protected, and the row test is a plain TEST whose lambda is no member of the fixture,
    // so it comes in through this public wrapper.
    std::vector<std::string> RunForRows(const char* line) { return Run(line); }
};

// One typed line with everything it may cause: the answer, the lines in the window and the handler
// calls. Empty lists are checked too, so an unexpected message or call fails the row.
struct DispatchCase {
    const char* name;
    std::string line;
    bool privileged;
    bool expected;
    std::vector<std::string> lines;
    std::vector<std::string> calls;
};

// A handler's run does not by itself make the answer true: "version" reaches its handler and still
// goes out, while "fog 1 2" runs and stays here.
TEST(SlashCommandDispatchTest, EmotesMoodsCommandsRefusalsAndTheServersShare) {
    // 4 + 66 = 70 characters. Cut at 63, the line keeps "tip " and 59 of the x's, which is the
    // argument that the handler must receive.
    const std::string seventy = "tip " + std::string(66, 'x');
    // Some rows pin the order of the checks. "fog" needs arguments, yet without privilege it gets
    // the suppressed text, so privilege is checked before arguments. "tell" alone gets the
    // parameters text although it has no handler, so arguments are checked before the handler is
    // looked for.
    const std::vector<DispatchCase> rows = {
        {"EmoteAnyCase", "Wave", false, true, {}, {}},
        {"EmoteNameWithArgumentIsNoEmote", "wave x", false, false, {}, {}},
        {"Mood", "happy", false, true, {}, {}},
        {"MoodWithWordIsNoMood", "HAPPY now", false, false, {}, {}},
        {"RandomEmoteAlsoGoesOut", "random 5", false, false, {}, {}},
        {"VersionAlsoGoesOut", "version", false, false, {}, {"version|"}},
        {"PrivilegedCommandRefused", "fog", false, true, {kSuppressedText}, {}},
        {"PrivilegedCommandRuns", "fog 1 2", true, true, {}, {"fog|1 2"}},
        {"BlanksAreNoArguments", "fontsize   ", false, true, {kNeedsParametersText}, {}},
        {"LongLineCutAt63", seventy, true, true, {}, {"tip|" + std::string(59, 'x')}},
        {"MixedCaseRegistration", "BuildGraph  row", true, true, {}, {"buildgraph|row"}},
        {"UnknownWordGoesOut", "foo bar", false, false, {}, {}},
        {"CommandWithoutHandlerGoesOut", "tell bob hi", false, false, {}, {}},
        {"CommandWithoutHandlerStillNeedsArguments", "tell", false, true, {kNeedsParametersText}, {}},
    };
    for (const DispatchCase& c : rows) {
        SCOPED_TRACE(c.name);
        testrows::OnFreshFixture<SlashCommandTest>([&](SlashCommandTest& t) {
            // Set inside the callback, because the fixture's SetUp puts the options back to their
            // defaults.
            Opt().privileged = c.privileged;
            t.MakeChatForRows();
            // Has to come before the checks: running the line is what fills answer and the call
            // list.
            const std::vector<std::string> lines = t.RunForRows(c.line.c_str());
            EXPECT_EQ(t.answer, c.expected);
            EXPECT_EQ(lines, c.lines);
            EXPECT_EQ(Calls(), c.calls);
        });
    }
}

TEST_F(SlashCommandTest, HelpListsCategoriesEmotesCommandsAndTexts) {
    // The channel name from the config is worked into the second line of the general help, so it
    // is set before the chat is made and the help is asked for.
    S().config["GlobalChatChannelName"] = "Galaxy";
    MakeChat();
    EXPECT_EQ(Run("help"),
              (std::vector<std::string>{
                  "This command displays help on other chat commands.",
                  "Use /support to access the knowledge base for most frequently asked questions. For any other "
                  "questions you can use the Galaxy channel.",
                  "For a list of chat commands, use /help (category) for one of the following categories:", "chat",
                  "emotes", "general", "graphics", "stances", "status", "system"}));
    // Help is handled here and never goes out to the server.
    EXPECT_TRUE(answer);
    EXPECT_EQ(Run("help emotes"), (std::vector<std::string>{"wave", "random"}));
    const std::vector<std::string> chatHelp = Run("help chat");
    // An assert and not an expectation, because the next lines index the first three entries.
    ASSERT_GE(chatHelp.size(), 3u);
    EXPECT_EQ(chatHelp[0], "chat commands:");
    // The name is padded to 20 columns: "auction" has 7 letters, so 13 blanks follow before the
    // short help.
    EXPECT_EQ(chatHelp[1], "auction             Changes the current channel");
    EXPECT_EQ(chatHelp[2], "chat                Opens new chat window");
    // The privileged filter commands are not listed for an ordinary player.
    for (const std::string& line : chatHelp)
        EXPECT_EQ(line.find("chatglobal"), std::string::npos) << line;
    EXPECT_EQ(Run("help friend"),
              (std::vector<std::string>{"friend: Allows you to manage your friends list with sub-commands:",
                                        "/friend add <name>", "/friend del <name>", "/friend list", "/friend clear"}));
    // A command's help is shown even while the command is refused.
    EXPECT_EQ(Run("help fog"), (std::vector<std::string>{"fog: No help information avaiable"}));
    // With no break in its text, this command's help is the name, a colon and the text on a single
    // line.
    EXPECT_EQ(Run("help chatclear"), (std::vector<std::string>{"chatclear: Clears the chat display"}));
    EXPECT_EQ(Run("help nosuch"), (std::vector<std::string>{"Unrecognized command or category: nosuch"}));
    const std::string longWord(100, 'q');
    // The answer is cut to 79 characters. The fixed part takes 34 of them, so 45 of the 100 q's
    // remain.
    EXPECT_EQ(Run(("help " + longWord).c_str()),
              (std::vector<std::string>{("Unrecognized command or category: " + longWord).substr(0, 79)}));
    // A hidden category is an unknown word.
    EXPECT_EQ(Run("help camera"), (std::vector<std::string>{"Unrecognized command or category: camera"}));
}

// The hidden "camera" category opens up for a privileged player. The longest name here has 19
// letters and still gets one blank, which fills the 20 columns.
TEST_F(SlashCommandTest, HelpOfAPrivilegedCategoryPadsAndCutsItsLines) {
    Opt().privileged = true;
    MakeChat();
    const std::vector<std::string> camera = Run("help camera");
    EXPECT_EQ(camera, (std::vector<std::string>{"camera commands:", "aim_lr              Set the player's aiming l/r %",
                                                "aim_ud              Set the player's aiming u/d %",
                                                "gow_angle_percent   Set the GOW camera angle percentage",
                                                "gow_off_rt          Set GOW camera offset Right/Left",
                                                "gow_off_up          Set GOW camera offset Up/Down",
                                                "gow_shoulder_off_rt Set GOW shoulder offset Right/Left",
                                                "gow_shoulder_off_up Set GOW shoulder offset Up/Down"}));
    const std::vector<std::string> system = Run("help system");
    const std::string lua =
        "lua                 syntax: lua <script_name> script_name should be the name a a scipt file "
        "in the scripts folder.";
    // Looks for the cut line anywhere in the list, since its place among the system commands is
    // not the point. The lines of a command list stop at 79 characters, as the answer for an
    // unknown word does.
    EXPECT_NE(std::find(system.begin(), system.end(), lua.substr(0, 79)), system.end());
    // Every category shows for a privileged player; "emotes" sits once in its alphabetical place.
    const std::vector<std::string> help = Run("help");
    // Skips the three introductory lines; what follows is one category per line.
    EXPECT_EQ(
        std::vector<std::string>(help.begin() + 3, help.end()),
        (std::vector<std::string>{"camera", "car", "chat", "emotes", "general", "graphics", "physics", "predictor",
                                  "sound", "special", "stances", "status", "system", "terrain", "voice"}));
}

TEST_F(SlashCommandTest, TabCyclesCommandsAndHelpCategoriesBothWays) {
    Opt().privileged = true;
    MakeChat();
    // Presses Tab up to the given number of times with the same typed text and collects each
    // offer; it stops at the first press that finds nothing.
    auto cycle = [this](const char* typed, bool backwards, int presses) {
        // Starts empty for each cycle and is handed back on every press, so the last offer in it
        // tells CompleteCommand where to go on.
        char completion[kCompletionSize] = {};
        std::vector<std::string> seen;
        for (int i = 0; i < presses; ++i) {
            if (!chat->CompleteCommand(typed, completion, backwards))
                break;
            seen.push_back(completion);
        }
        return seen;
    };
    // Two commands match, so the third press wraps round to the first.
    EXPECT_EQ(cycle("he", false, 3), (std::vector<std::string>{"heapchk", "help", "heapchk"}));
    // Backwards begins at the last match. The typed capitals make no difference, and the offers
    // are in lower case.
    EXPECT_EQ(cycle("HE", true, 3), (std::vector<std::string>{"help", "heapchk", "help"}));
    // Categories first (whatever their predicate), then commands, each after "help "; the command that bears a
    // category's name is not offered a second time.
    EXPECT_EQ(cycle("help c", false, 6),
              (std::vector<std::string>{"help camera", "help car", "help chat", "help cachetime", "help cardamper",
                                        "help cargravity"}));
    // Backwards begins at the last matching category and not at the last command; after the first
    // category it wraps to the last matching command, "cutter".
    EXPECT_EQ(cycle("help c", true, 4),
              (std::vector<std::string>{"help chat", "help car", "help camera", "help cutter"}));
    // Without a match the first press already returns false, so nothing is collected.
    EXPECT_EQ(cycle("zzz", false, 1), std::vector<std::string>{});
    // An ordinary player is offered no privileged command.
    Opt().privileged = false;
    // The option changed after the chat was made, so availability is judged at each press. With
    // "help" the one match left, the second press offers it again.
    EXPECT_EQ(cycle("he", false, 2), (std::vector<std::string>{"help", "help"}));
}

// The second press must go on from the typed "/chatc" and not from the completed "/chatclear",
// which "/chatcolors" does not begin with. So the window has to remember what was typed across
// presses.
TEST_F(SlashCommandTest, TheChatInputCompletesWithTabAndShiftTabBackwards) {
    MakeChat();
    ChatWnd* w = Window(0);
    w->SetInputText("/chatc");
    w->CompleteCommand(false);
    EXPECT_EQ(w->InputText(), "/chatclear");
    w->CompleteCommand(false);
    EXPECT_EQ(w->InputText(), "/chatcolors");
    // One step back from "/chatcolors", which shows that both directions share one cycle.
    w->CompleteCommand(true);
    EXPECT_EQ(w->InputText(), "/chatclear");
}

// Registration data copied from the command table, checked against the registry the constructor made.
TEST_F(SlashCommandTest, TheBuiltInTableRegistersItsCategoriesCountsFlagsAndPredicates) {
    MakeChat();
    const CommandRegistry& r = chat->Commands();
    // The order matters: ids are given from 1 in the order of registration, so moving a category
    // in the table changes the ids after it.
    const std::vector<std::string> inIdOrder = {"camera",  "car",      "physics",   "sound",   "special",
                                                "terrain", "voice",    "predictor", "general", "chat",
                                                "system",  "graphics", "stances",   "status"};
    for (size_t i = 0; i < inIdOrder.size(); ++i)
        EXPECT_EQ(chat->GetCategoryId(inIdOrder[i].c_str()), int32_t(i + 1)) << inIdOrder[i];
    // "emotes" shows up in help but is no registered category, and 0 is the id for an unknown one.
    EXPECT_EQ(chat->GetCategoryId("emotes"), 0);
    const std::map<std::string, int> counts = {{"camera", 7},    {"car", 9},     {"chat", 19},     {"general", 61},
                                               {"graphics", 74}, {"physics", 7}, {"predictor", 3}, {"sound", 14},
                                               {"stances", 7},   {"status", 3},  {"system", 14}};
    // Counts the commands by category id; the names are turned into ids only when comparing.
    std::map<int32_t, int> byId;
    for (const auto& c : r.commands)
        ++byId[c->category];
    for (const auto& [name, count] : counts)
        EXPECT_EQ(byId[chat->GetCategoryId(name.c_str())], count) << name;
    // The eleven counts above add up to 218, so "special", "terrain" and "voice" hold no commands
    // of their own.
    EXPECT_EQ(r.commands.size(), 218u);
    // The help and completion tests expect alphabetical order, so a newly registered command has
    // to keep the list sorted.
    EXPECT_TRUE(std::is_sorted(r.commands.begin(), r.commands.end(),
                               [](const auto& a, const auto& b) { return a->name < b->name; }));

    // Compared in both directions: a registered command that needs arguments but is not named here
    // fails, and so does a named one that does not need them.
    const std::set<std::string> needsArguments = {"cardamper",
                                                  "cargravity",
                                                  "carmasscenter",
                                                  "carmaxspeed",
                                                  "carspring",
                                                  "carsteering",
                                                  "carshowpredictor",
                                                  "timewaster",
                                                  "timescale",
                                                  "showpredictor",
                                                  "newpredictor",
                                                  "precord",
                                                  "tell",
                                                  "whisper",
                                                  "fontsize",
                                                  "chatglobal",
                                                  "chatglobal1",
                                                  "chatglobal2",
                                                  "chatsector",
                                                  "dbgcamera",
                                                  "addactor",
                                                  "addobject",
                                                  "achcomplete",
                                                  "autotime",
                                                  "flash",
                                                  "friend",
                                                  "ignore",
                                                  "gametime",
                                                  "gear",
                                                  "goto",
                                                  "icon",
                                                  "model",
                                                  "sacksize",
                                                  "theme",
                                                  "vaultsize",
                                                  "tip",
                                                  "trigger",
                                                  "alight",
                                                  "cloud",
                                                  "cloudlight",
                                                  "cloudshadow",
                                                  "finger",
                                                  "fog",
                                                  "fogdensity",
                                                  "genmap",
                                                  "glarethreshold",
                                                  "leaf",
                                                  "letterbox",
                                                  "lightvol",
                                                  "lightvoldir",
                                                  "margin",
                                                  "matfx",
                                                  "particle",
                                                  "play",
                                                  "play1",
                                                  "scache",
                                                  "season",
                                                  "shadowmin",
                                                  "shadowrange",
                                                  "terrdepth",
                                                  "terrdetail",
                                                  "terrain",
                                                  "objects",
                                                  "wind",
                                                  "bone",
                                                  "fov",
                                                  "sbias",
                                                  "srange",
                                                  "bulletforce",
                                                  "physicstimescale",
                                                  "occlusionlevel",
                                                  "soundocclusion",
                                                  "speech",
                                                  "talk",
                                                  "stream",
                                                  "fps",
                                                  "loglevel",
                                                  "lua",
                                                  "lt",
                                                  "kt",
                                                  "lp",
                                                  "tinvite",
                                                  "blood2",
                                                  "miniui",
                                                  "redgear",
                                                  "bluegear",
                                                  "mountcolor"};
    // These have no predicate at all, so the check below expects a null availability for them.
    const std::set<std::string> everyone = {
        "chat",      "local",    "region",  "team",     "clan",      "auction",  "raid",       "emote",
        "officer",   "tell",     "whisper", "fontsize", "chatclear", "chatsave", "chatcolors", "hardwarecursor",
        "challenge", "duel",     "friend",  "ignore",   "help",      "bug",      "support",    "time",
        "version",   "timesync", "phone",   "who",      "tinvite",   "waypoint", "letterbox",  "margin",
        "stopfx",    "lounge",   "sit",     "sitchair", "sleep",     "squat",    "stand",      "afk",
        "lft",       "pvp",      "exit",    "exit!",    "exit!!",    "loc",      "loglevel"};
    // Commands whose predicate differs from the default of the rest. Functions are compared by
    // address, so the very same predicate must be registered.
    const std::map<std::string, CommandAvailability> special = {
        {"fov", IsPrivilegedPlayer},     {"tracerspeed", IsPrivilegedPlayer}, {"fly", IsPrivilegedPlayer},
        {"heapchk", IsPrivilegedPlayer}, {"fps", IsPrivilegedPlayer},         {"auc_window", IsAuctionWindowAllowed},
        {"dumpobjlist", NeverAvailable}, {"dumpcharmodels", NeverAvailable}};
    for (const auto& c : r.commands) {
        EXPECT_EQ(c->needsArguments, needsArguments.count(c->name) == 1) << c->name;
        // The default holds unless one of the tests below replaces it. They are tried in order:
        // the everyone list, then the special map, then the car category. So "tell" expects null
        // and "fly" IsPrivilegedPlayer.
        CommandAvailability expected = IsDeveloperOrSpecial2;
        if (everyone.count(c->name))
            expected = nullptr;
        else if (special.count(c->name))
            expected = special.at(c->name);
        else if (c->category == chat->GetCategoryId("car"))
            expected = IsCarCommandAvailable;
        EXPECT_EQ(c->availability, expected) << c->name;
        // "phone" is the one command registered as not listed; its availability is still null, as
        // it is for everyone.
        EXPECT_EQ(c->listed, c->name != "phone") << c->name;
    }
    // The help texts are the table's, "\n" a line break.
    ASSERT_NE(r.Find("exit!"), nullptr);
    // value_or turns an absent text into an empty one, so a missing help fails the comparison and
    // does not throw.
    EXPECT_EQ(r.Find("exit!")->longHelp.value_or(""),
              "The exit! command will return to the character select screen even if the server is not responding to "
              "the exit command");
    // Absent, which is not the same as an empty string.
    EXPECT_FALSE(r.Find("soundocclusion")->shortHelp.has_value());
    // The stored name is in lower case, which is why "BUILDGRAPH" counts as taken in the
    // registrations that follow.
    EXPECT_EQ(r.Find("buildgraph")->name, "buildgraph");
    // Registering a taken name keeps the first record.
    EXPECT_FALSE(chat->RegisterCommand("texdump", nullptr, "general", false, nullptr, nullptr, nullptr, 0, true));
    EXPECT_FALSE(chat->RegisterCommand("BUILDGRAPH", nullptr, "general", false, nullptr, nullptr, nullptr, 0, true));
    // An empty name is refused as well.
    EXPECT_FALSE(chat->RegisterCommand("", nullptr, "general", false, nullptr, nullptr, nullptr, 0, true));
    // The id fits the order above, where "graphics" is the twelfth category; the refused
    // registrations did not disturb it.
    EXPECT_EQ(r.FindCategory("graphics")->id, 12);
}

TEST_F(SlashCommandTest, WithoutDuelingTheDuelCommandsAreNoCommands) {
    // Must come before MakeChat, since the option decides whether the duel commands are registered
    // at all.
    Opt().dueling = false;
    MakeChat();
    for (const char* name : {"challenge", "duel", "feduels"})
        EXPECT_EQ(chat->Commands().Find(name), nullptr) << name;
    // An unregistered command behaves like any unknown word: no message, and the line goes out. A
    // refused one would have left a text and the answer true.
    EXPECT_TRUE(Run("duel").empty());
    EXPECT_FALSE(answer);
}

TEST_F(SlashCommandTest, TheChatCommandOpensATabForAFilterOrAPlayer) {
    MakeChat();
    // The count before opening doubles as the index of the new window, since tabs are added at the
    // end.
    const int32_t before = chat->GetWindowCount();
    // A single letter is enough to name a filter; the tab it opens takes channel 1 and not channel
    // 0.
    Run("chat r");
    ASSERT_EQ(chat->GetWindowCount(), before + 1);
    ChatWnd* region = Window(before);
    EXPECT_TRUE(region->Accepts(1, "someone", 0));
    EXPECT_FALSE(region->Accepts(0, "someone", 0));
    // Words that name no filter are taken as a player's name, and each word gets a capital and
    // small letters: "jOHN smith" becomes "John Smith".
    Run("chat jOHN smith");
    ASSERT_EQ(chat->GetWindowCount(), before + 2);
    ChatWnd* partner = Window(before + 1);
    EXPECT_STREQ(partner->name, "John Smith");
    // Unlike the filter, this tab is bound to one partner: it shows no channel names and accepts
    // that player's line.
    EXPECT_FALSE(partner->showChannelNames);
    EXPECT_TRUE(partner->Accepts(127, "John Smith", 0));
}

}  // namespace
