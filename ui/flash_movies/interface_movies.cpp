// The interface movies: help tips, the phone, the instant messenger, profiles, the music panel, the start slot (cash,
// mail, places and emotes), achievements and the lobby. Each takes exactly its calls and sends its commands.
#include <algorithm>
#include <memory>

#include "ui/flash_movies/panel_movie.h"

namespace flash_movies {

namespace {

// A name the host sends for an entry without one.
constexpr char kNoName[] = "_@@_";

// A missing argument also fails this test, because ArgText returns an empty string for an index
// past the end.
bool IsName(const std::string& name) {
    return !name.empty() && name != kNoName;
}

// ---- tips ------------------------------------------------------------------------------------------------------

const char* const kTipsPaths[] = {"_root.ShowTip", "_root.SetSkinColor", nullptr};

// Holds a single tip: ShowTip replaces the text, then PanelMovie::Call runs Refresh, which wraps
// it into rows. An empty tip hides the panel through Showing.
class TipsMovie final : public PanelMovie {
public:
    TipsMovie() : PanelMovie("Help", {340, 1, -1, 20, 120}, kTipsPaths, "tips.ready", "") {}

protected:
    void OnCall(const std::string& path, const movie::MovieArgs& args, std::string*) override {
        if (path == "_root.ShowTip") {
            tip_ = ArgText(args, 0);
        } else if (path == "_root.SetSkinColor") {
            // The skin's packed colour (red in the lowest byte); -1 without a skin keeps white.
            const int c = ArgNumber(args, 0);
            if (c != -1) {
                const uint32_t u = static_cast<uint32_t>(c);
                // Swaps red and blue and forces full alpha: 0x000080FF (red 255, green 128, blue
                // 0) becomes 0xFFFF8000. The top byte of the input is dropped.
                SetTextColor(0xFF000000u | ((u & 0xFF) << 16) | (u & 0xFF00) | ((u >> 16) & 0xFF));
            }
        }
    }
    void Refresh() override {
        // AddWrapped appends to the rows already there, so they are emptied first; otherwise a
        // second refresh would stack the tip under its earlier copy.
        SetRows({});
        if (!tip_.empty())
            AddWrapped(tip_);
    }
    // With the tip gone, Display draws nothing and HitTest refuses the pointer.
    void OnReset() override { tip_.clear(); }
    // Open and kept on top from the start, the tips show (and take the pointer) only while a tip is given.
    bool Showing() const override { return !tip_.empty(); }

private:
    std::string tip_;
};

// ---- phone -----------------------------------------------------------------------------------------------------

const char* const kNoPaths[] = {nullptr};

// Driven by variables instead of calls: kNoPaths ends at its first entry, so HasPath accepts just
// the shared SetStageDim, which Call handles before it would reach OnCall.
class PhoneMovie final : public PanelMovie {
public:
    PhoneMovie() : PanelMovie("Phone", {240, -1, -1, 20, 160}, kNoPaths, "phone.ready", "true") {}

protected:
    void OnCall(const std::string&, const movie::MovieArgs&, std::string*) override {}
    // PanelMovie::Call refreshes after a call, but a variable change does not go that way, so
    // without this the rows would keep showing the old state.
    void VariableChanged(const std::string&) override { Refresh(); }
    bool TakesText() const override { return true; }
    // Message has already emptied the typed text when this runs, so the line has to come from the
    // parameter. An empty line sends nothing.
    void OnTypedLine(const std::string& line) override {
        if (!line.empty())
            SendCommand("phone.send", line.c_str());
    }
    void Refresh() override {
        // 2 connected / logged in, 0 not.
        const bool connected = Variable("_global.Voice_ConnectState") == "2";
        const bool loggedIn = Variable("_global.Voice_LoginState") == "2";
        SetRows({std::string("Service: ") + (connected ? "connected" : "not connected"),
                 std::string("Voice: ") + (loggedIn ? "logged in" : "logged out"), "Channel to call:"});
        // The power button's argument is the state wanted, the opposite of the present one: while
        // logged in it reads "Power off" and sends "false".
        SetButtons({{loggedIn ? "Power off" : "Power on", "phone.power", loggedIn ? "false" : "true"},
                    {"Call", "phone.send", Typed()},
                    {"Hang up", "phone.end", ""}});
    }
};

// ---- instant messenger -----------------------------------------------------------------------------------------

const char* const kImPaths[] = {"_root.data.IMUpdate", "_root.data.IMDelete", "_root.data.IMIgnoreUpdate",
                                "_root.data.IMIgnoreDelete", nullptr};

// Keeps friends and ignored names in two lists but shows them as one run of rows, friends first.
// Refresh turns the selected row back into a list entry by that order, and the buttons then carry
// the entry's name as their argument.
class ImMovie final : public PanelMovie {
public:
    ImMovie() : PanelMovie("Friends", {300, 1, -1, 20, 300}, kImPaths, "im.ready", "true") {}

protected:
    void OnCall(const std::string& path, const movie::MovieArgs& args, std::string*) override {
        const std::string name = ArgText(args, 0);
        // All four calls put the name first, so an entry without a real name is dropped here
        // before either list is touched.
        if (!IsName(name))
            return;
        if (path == "_root.data.IMUpdate") {
            // A known name gets its status changed in place and keeps its row. A new one is added
            // while the list is below half of kMaxRows; with the same limit on the ignored list,
            // both together fit the rows that SetRows keeps.
            auto it = Find(friends_, name);
            if (it != friends_.end())
                it->status = ArgNumber(args, 1);
            else if (friends_.size() < kMaxRows / 2)
                friends_.push_back({name, ArgNumber(args, 1)});
        } else if (path == "_root.data.IMDelete") {
            // Deleting an unknown name does nothing; the check also keeps erase from being given
            // the end iterator.
            if (auto it = Find(friends_, name); it != friends_.end())
                friends_.erase(it);
        } else if (path == "_root.data.IMIgnoreUpdate") {
            // A repeated name is not added twice. The status of 0 is a filler, as Refresh shows
            // ignored names without one.
            if (Find(ignored_, name) == ignored_.end() && ignored_.size() < kMaxRows / 2)
                ignored_.push_back({name, 0});
        } else if (path == "_root.data.IMIgnoreDelete") {
            if (auto it = Find(ignored_, name); it != ignored_.end())
                ignored_.erase(it);
        }
    }
    void Refresh() override {
        std::vector<std::string> rows;
        for (const Entry& f : friends_)
            rows.push_back(f.name + "  (" + std::to_string(f.status) + ")");
        for (const Entry& i : ignored_)
            rows.push_back(i.name + "  [ignored]");
        // Has to come before Selected() is read: SetRows drops a selection that lies beyond the
        // new rows, for example after the last entry was deleted.
        SetRows(std::move(rows));
        std::vector<PanelButton> buttons;
        const int sel = Selected();
        // With 3 friends and 2 ignored names, rows 0 to 2 are friends and row 3 is ignored_[3 -
        // 3], the first ignored name. Without a selection neither branch applies and just the
        // three general buttons appear.
        if (sel >= 0 && sel < static_cast<int>(friends_.size())) {
            const std::string& n = friends_[sel].name;
            buttons = {{"Message", "im.sendmessage", n}, {"Profile", "im.viewprofile", n},
                       {"Remove", "im.delete", n},       {"Ignore", "im.ignoreadd", n},
                       {"Busy pass", "im.dndpierce", n}, {"Hidden pass", "im.invispierce", n}};
        } else if (sel >= static_cast<int>(friends_.size()) &&
                   sel < static_cast<int>(friends_.size() + ignored_.size())) {
            buttons = {{"Unignore", "im.ignoredelete", ignored_[sel - friends_.size()].name}};
        }
        // The argument is fixed when the button is built, so Message below refreshes after a key
        // press to keep it equal to the typed text.
        buttons.push_back({"Add", "im.add", Typed()});
        buttons.push_back({"Online", "im.status", "0"});
        buttons.push_back({"Busy", "im.status", "1"});
        SetButtons(std::move(buttons));
    }
    bool TakesText() const override { return true; }
    void OnTypedLine(const std::string& line) override {
        if (!line.empty())
            SendCommand("im.add", line.c_str());
    }
    // No refresh is needed here, since PanelMovie::Message does one right after this hook.
    void OnReset() override {
        friends_.clear();
        ignored_.clear();
    }

public:
    void Message(int message, int a, int b, int c, int d) override {
        // The base class must handle the key first, so that the typed text already includes it
        // when Refresh rebuilds the buttons.
        PanelMovie::Message(message, a, b, c, d);
        // The Add button carries what is typed.
        if (message == movie::kMovieKeyDown)
            Refresh();
    }

private:
    struct Entry {
        std::string name;
        int status;
    };
    // Exact, case-sensitive search from the front. The result belongs to the list passed in and
    // must be compared with that same list's end().
    static std::vector<Entry>::iterator Find(std::vector<Entry>& list, const std::string& name) {
        return std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.name == name; });
    }
    std::vector<Entry> friends_, ignored_;
};

// ---- profile ---------------------------------------------------------------------------------------------------

class ProfileMovie final : public PanelMovie {
public:
    ProfileMovie() : PanelMovie("Profile", {360, 0, 0, 0, 0}, kNoPaths, "profile.ready", "") {}

protected:
    void OnCall(const std::string&, const movie::MovieArgs&, std::string*) override {}
    void VariableChanged(const std::string&) override { Refresh(); }
    // Turning true adds the text line to the panel, which makes it taller and moves the buttons
    // down by one line.
    bool TakesText() const override { return Variable("_global.ProfileType") == "Mine" && Selected() >= 0; }
    // The selected field takes the typed line as its new value.
    void OnTypedLine(const std::string& line) override {
        if (Selected() >= 0 && Selected() < static_cast<int>(keys_.size()))
            SetOwnVariable("_global." + keys_[Selected()], line);
    }
    void Refresh() override {
        // While the profile is loading the keys stay empty, so the range check in OnTypedLine
        // discards a typed line.
        keys_.clear();
        std::vector<std::string> rows;
        if (Variable("_global.done") != "true") {
            rows.push_back("Loading...");
        } else {
            const std::string who = Variable("_global.charname");
            if (!who.empty())
                rows.push_back(who);
            for (const std::string& key : Keys()) {
                keys_.push_back(key);
                rows.push_back(key + ": " + Variable("_global." + key));
            }
        }
        SetRows(std::move(rows));
        // Buttons persist between refreshes, so for a profile other than "Mine" they are cleared
        // explicitly; otherwise an earlier Save button would remain.
        if (Variable("_global.ProfileType") == "Mine")
            SetButtons({{"Save", "profile.save", ""}});
        else
            SetButtons({});
    }

private:
    // The profile's own keys: every "_global." variable but the ones that describe the panel.
    std::vector<std::string> Keys() const;
    std::vector<std::string> keys_;
};

// ---- music, start, achievements, lobby -------------------------------------------------------------------------

class MusicMovie final : public PanelMovie {
public:
    MusicMovie() : PanelMovie("Music", {280, -1, 1, 20, 80}, kNoPaths, "music.ready", "") {}

protected:
    void OnCall(const std::string&, const movie::MovieArgs&, std::string*) override {}
    // The text is fixed: this panel reads neither calls nor variables.
    void Refresh() override { SetRows({"No track information."}); }
};

const char* const kStartPaths[] = {"_root.data.SetCash", "_root.data.NewMail", "_root.data.AddPlace",
                                   "_root.data.AddEmote", nullptr};

// The start slot's menu: label and the start-menu command it sends.
const PanelButton kStartButtons[] = {
    {"Emotes", "start.emotes", ""},   {"Places", "start.places", ""},       {"Chat", "start.chat", ""},
    {"Social", "start.social", ""},   {"Pack", "start.pack", ""},           {"Stats", "start.stats", ""},
    {"Actions", "start.actions", ""}, {"Tasks", "start.tasks", ""},         {"Group", "start.group", ""},
    {"Profile", "start.profile", ""}, {"Friends", "start.friends", ""},     {"Camera", "start.camera", ""},
    {"Phone", "start.phone", ""},     {"Palette", "start.userpalette", ""}, {"Mail", "start.mail", ""},
    {"Auction", "start.auction", ""}, {"Options", "start.options", ""},     {"Exit", "start.exit", ""},
};

// Collects cash, the mail flag, places and emotes from calls, but of the places and emotes it
// shows just their numbers. Its buttons come from the constant table above.
class StartMovie final : public PanelMovie {
public:
    // At a width of 300 the base class fits (300 - 2 * 8) / (88 + 4) = 3 buttons to a row, so the
    // 18 menu entries take 6 rows.
    StartMovie() : PanelMovie("Start", {300, 1, 1, 20, 60}, kStartPaths, "start.ready", "") {}

protected:
    void OnCall(const std::string& path, const movie::MovieArgs& args, std::string*) override {
        if (path == "_root.data.SetCash") {
            // ArgNumber does not parse text, so an amount sent as text counts as 0.
            cash_ = ArgNumber(args, 0);
        } else if (path == "_root.data.NewMail") {
            mail_ = ArgNumber(args, 0) != 0;
        } else if (path == "_root.data.AddPlace") {
            // Repeated names are kept and counted again; names past kMaxRows are ignored, so the
            // count shown stops there.
            if (places_.size() < kMaxRows && IsName(ArgText(args, 0)))
                places_.push_back(ArgText(args, 0));
        } else if (path == "_root.data.AddEmote") {
            // The emote's name is the second argument, whereas a place has its name first.
            if (emotes_.size() < kMaxRows && IsName(ArgText(args, 1)))
                emotes_.push_back(ArgText(args, 1));
        }
    }
    void Refresh() override {
        SetRows({"Cash: " + std::to_string(cash_), mail_ ? "New mail!" : "No new mail",
                 std::to_string(places_.size()) + " places, " + std::to_string(emotes_.size()) + " emotes"});
        SetButtons(std::vector<PanelButton>(std::begin(kStartButtons), std::end(kStartButtons)));
    }
    void OnReset() override {
        cash_ = 0;
        mail_ = false;
        places_.clear();
        emotes_.clear();
    }

private:
    int cash_ = 0;
    bool mail_ = false;
    std::vector<std::string> places_, emotes_;
};

// AchievementsDone has no branch in OnCall: listing it makes Call accept it, and the refresh that
// follows shows the list unchanged.
const char* const kAchievementPaths[] = {"_root.AddAchievement", "_root.UpdateAchievement", "_root.CompleteAchievement",
                                         "_root.AchievementsDone", nullptr};

class AchievementsMovie final : public PanelMovie {
public:
    AchievementsMovie()
        : PanelMovie("Achievements", {360, -1, 0, 20, 0}, kAchievementPaths, "achievements.ready", "") {}

protected:
    void OnCall(const std::string& path, const movie::MovieArgs& args, std::string*) override {
        const int id = ArgNumber(args, 0);
        // Looked up once for all the calls; end() means an unknown id, which Add may append and
        // the other two ignore.
        auto it = std::find_if(list_.begin(), list_.end(), [&](const Entry& e) { return e.id == id; });
        if (path == "_root.AddAchievement") {
            // Filled in the field order of Entry: id, name, goal, progress, done. The goal is the
            // fourth argument; the third is not read.
            Entry e{id, ArgText(args, 1), ArgNumber(args, 3), 0, false};
            // Adding a known id replaces the whole entry in its place, which also sets its
            // progress back to 0 and clears the done mark.
            if (it != list_.end())
                *it = e;
            else if (list_.size() < kMaxRows)
                list_.push_back(e);
        } else if (path == "_root.UpdateAchievement" && it != list_.end()) {
            it->progress = ArgNumber(args, 1);
        } else if (path == "_root.CompleteAchievement" && it != list_.end()) {
            // Only this call marks an entry done; progress that reaches the goal does not. Once
            // set, Refresh shows "done" in place of numbers such as "3/10".
            it->done = true;
        }
    }
    void Refresh() override {
        std::vector<std::string> rows;
        for (const Entry& e : list_)
            rows.push_back(e.name +
                           (e.done ? "  done" : "  " + std::to_string(e.progress) + "/" + std::to_string(e.goal)));
        if (rows.empty())
            rows.push_back("No achievements.");
        SetRows(std::move(rows));
    }
    void OnReset() override { list_.clear(); }

private:
    struct Entry {
        int id;
        std::string name;
        int goal, progress;
        bool done;
    };
    std::vector<Entry> list_;
};

class LobbyMovie final : public PanelMovie {
public:
    LobbyMovie() : PanelMovie("Lobby", {200, -1, 1, 8, 8}, kNoPaths, "lobby.ready", "") {}

protected:
    void OnCall(const std::string&, const movie::MovieArgs&, std::string*) override {}
    void VariableChanged(const std::string&) override { Refresh(); }
    void Refresh() override {
        // 1 the login screen, 2 the system list.
        const std::string mode = Variable("_global.Lobby_Mode");
        // A mode other than "1" or "2" shows "Starting".
        SetRows({mode == "2" ? "Choose a system" : mode == "1" ? "Log in" : "Starting"});
    }
};

std::vector<std::string> ProfileMovie::Keys() const {
    static const char* const kPanelVariables[] = {"done", "ProfileType", "charname"};
    std::vector<std::string> keys;
    for (const std::string& path : VariablePaths()) {
        // The 8 characters of "_global." are cut off, so "_global.age" gives "age". This relies on
        // the paths beginning with that prefix; substr throws for one shorter than 8 characters.
        const std::string key = path.substr(8);
        if (std::find(std::begin(kPanelVariables), std::end(kPanelVariables), key) == std::end(kPanelVariables))
            keys.push_back(key);
    }
    return keys;
}

// Gives the movie classes one plain function signature, so that their factories can sit in a
// constant table. The caller owns the new movie.
template <typename T>
std::unique_ptr<movie::NativeMovie> Make() {
    return std::make_unique<T>();
}

struct MovieRow {
    const char* name;
    movie::NativeMovieFactory factory;
};

// These names must match kInterfaceMovieNames below. The two lists are written separately, so a
// new movie has to be entered in both.
const MovieRow kMovies[] = {
    {"tips", &Make<TipsMovie>},
    {"phone", &Make<PhoneMovie>},
    {"im", &Make<ImMovie>},
    {"profile", &Make<ProfileMovie>},
    {"musicmetadata", &Make<MusicMovie>},
    {"start", &Make<StartMovie>},
    {"achievements", &Make<AchievementsMovie>},
    {"lobby", &Make<LobbyMovie>},
};

}  // namespace

const char* const kInterfaceMovieNames[] = {"tips",          "phone", "im",           "profile",
                                            "musicmetadata", "start", "achievements", "lobby"};
// Taken from the array itself, so it follows when a name is added.
const size_t kInterfaceMovieCount = std::size(kInterfaceMovieNames);

// Hands over factories, not movies, so a movie's state starts fresh with each object a factory
// makes.
void RegisterInterfaceMovies() {
    for (const MovieRow& row : kMovies)
        movie::RegisterNativeMovie(row.name, row.factory);
}

}  // namespace flash_movies
