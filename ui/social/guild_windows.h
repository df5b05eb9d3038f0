// The small guild windows: founding a guild (name, cost, the outcome of the request) and an invitation to join one
// (who invites, the guild's summary, Join and Reject). Both listen to the guild manager and show every text with the
// guild term in place of "guild". Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "game/entities/uid.h"
#include "gui/widgets/flow_grid_layout.h"
#include "gui/windows/game_window.h"
#include "ui/social/guild_mgr.h"

class MoneyDisplay;
struct WindowPlacement;

// What the guild windows and the roster page read of the program; a null entry answers as its comment says.
struct GuildWindowServices {
    // The player's "REJECTGUILDINV" option (null: off).
    bool (*rejectInvitations)() = nullptr;
    // Opens the guild window (null: nothing opens).
    void (*openGuildWindow)() = nullptr;
    // The configuration's "GuildWars" entry (null: off).
    bool (*guildWars)() = nullptr;
    // A county's name from the UI manager's list (null or false: not known yet).
    bool (*countyName)(int32_t county, char* buffer, size_t size) = nullptr;
    // The guild wars window: whether it exists and is shown, and showing or hiding it (null: there is none).
    bool (*guildWarsShown)() = nullptr;
    void (*showGuildWars)(bool show) = nullptr;
};
void SetGuildWindowServices(const GuildWindowServices& services);

class GuildCreateWnd : public GameWindow, public GuildListener {
public:
    enum : int32_t {
        kWindowId = 34,
        kExplanation = 1,
        kLabel = 2,
        kName = 3,
        kCreate = 4,
        kStatus = 5,
        kCost = 6,
        kMaxName = 127,
    };
    GuildCreateWnd();
    ~GuildCreateWnd() override;
    // The frame at the saved place (or the default one) and the controls; false when no frame could be made.
    bool Build(Glyph* parent, const WindowPlacement* placement);

    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    void Close() override;
    bool OnGuildEvent(const GuildEvent& event) override;

    // Trims the typed name and asks the manager to found the guild, or says what is wrong with the name.
    void Submit();
    // The outcome of a creation request (the manager's code or the server's result).
    void ShowResult(int code);

    const char* StatusText() const;
    Glyph* NameField() const { return nameField_; }
    Glyph* CreateButton() const { return createButton_; }
    Glyph* Explanation() const { return explanation_; }
    MoneyDisplay* Cost() const { return cost_.get(); }
    bool Waiting() const { return waiting_; }
    bool InProgress() const { return inProgress_; }

private:
    void SetStatus(const char* text);
    void Arrange();

    Glyph* explanation_ = nullptr;
    Glyph* label_ = nullptr;
    Glyph* nameField_ = nullptr;
    Glyph* nameEdit_ = nullptr;
    Glyph* createButton_ = nullptr;
    Glyph* status_ = nullptr;
    std::unique_ptr<MoneyDisplay> cost_;
    FlowLayout flow_;
    bool waiting_ = false;
    bool inProgress_ = false;
};

class GuildInviteWnd : public GameWindow, public GuildListener {
public:
    enum : int32_t {
        kWindowId = 32,
        kHeading = 1,
        kQuestion = 2,
        kJoin = 3,
        kReject = 4,
        kLabelBase = 10,  // the six labels 10..15
        kValueBase = 20,  // their values 20..25
        kPairCount = 6,
        kDescriptionPair = 2,
        kWideText = 300,
        kWideWidth = 325,
        kMaxDescriptionHeight = 294,
    };
    GuildInviteWnd();
    ~GuildInviteWnd() override;
    // The hidden frame and its controls; false when no frame could be made.
    bool Build(Glyph* parent, const WindowPlacement* placement);

    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    bool OnGuildEvent(const GuildEvent& event) override;

    // Takes an invitation (a new one replaces the one held) and presents it.
    void SetInvitation(const UID& inviter, const char* inviterName, const GuildInfo& summary);
    // Shows the invitation once the guild's name is known; until then waits for the manager's idle event.
    void Present();
    // Sends the answer; it is kept and sent again on the next idle event while the manager is busy.
    void Answer(bool join);

    Glyph* Label(int pair) const { return pair >= 0 && pair < kPairCount ? labels_[pair] : nullptr; }
    Glyph* Value(int pair) const { return pair >= 0 && pair < kPairCount ? values_[pair] : nullptr; }
    Glyph* Heading() const { return heading_; }
    Glyph* Question() const { return question_; }
    Glyph* JoinButton() const { return join_; }
    Glyph* RejectButton() const { return reject_; }
    const GridLayout& Grid() const { return grid_; }
    bool WaitingForName() const { return waitingForName_; }
    bool ResendPending() const { return resend_; }

private:
    void Fill();
    void SendAnswer();

    Glyph* heading_ = nullptr;
    Glyph* labels_[kPairCount] = {};
    Glyph* values_[kPairCount] = {};
    Glyph* question_ = nullptr;
    Glyph* join_ = nullptr;
    Glyph* reject_ = nullptr;
    GridLayout grid_;
    UID inviter_;
    char inviterName_[128] = {};
    GuildInfo guild_;
    bool waitingForName_ = false;
    bool resend_ = false;
    bool joinAnswer_ = false;
};
