// What the mission windows share: level colours, goal pictures, the status texts, the links' defaults and the
// details view (description, reward lines and reward items) of the missions window and the offer window.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/game_clock.h"
#include "core/number_cast.h"
#include "game/entities/world_commands.h"
#include "gui/glyph.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/view.h"
#include "gui/widgets/view_ctrl.h"
#include "net/connection.h"
#include "platform/os/time_source.h"
#include "render/matlib.h"
#include "gui/glyph_class.h"
#include "ui/items/item_record.h"
#include "ui/items/item_slot.h"
#include "ui/request_senders.h"
#include "ui/social/team_wnd.h"
#include "ui/ui_manager.h"
#include "ui/world/conversation_wnd.h"
#include "ui/world/mission_links.h"
#include "ui/world/mission_local.h"
#include "ui/world/mission_offer_wnd.h"
#include "ui/world/mission_wnd.h"

// Supplies the mission windows with shared helpers and lays out the details view of a mission
// record. Most helpers that reach outside go through the callbacks in one shared MissionLinks
// object: if a callback is set it is used, otherwise the helper falls back to the client's own
// clock, connection, team or message window. MissionWnd::ShowDetails builds on them, working from
// top to bottom: it measures the wrapped description, and the positions of the reward lines, item
// rows and labels follow from that height.
MissionLinks& TheMissionLinks() {
    static MissionLinks links;
    return links;
}

// Returns the full number of unset links, which can exceed capacity; names receives just the first
// ones that fit. A null names simply counts. Links with a built-in fallback, such as appMs or
// gameTime, are not listed.
int MissionLinksMissing(const char** names, int capacity) {
    const MissionLinks& l = TheMissionLinks();
    const ConversationLinks& c = TheConversationLinks();
    const struct {
        bool missing;
        const char* name;
    } entries[] = {
        {!l.factionInfo, "MissionLinks.factionInfo"},
        {!l.conversationPlace, "MissionLinks.conversationPlace"},
        {!l.hideConversation, "MissionLinks.hideConversation"},
        {!l.openConversation, "MissionLinks.openConversation"},
        {!l.closeConversation, "MissionLinks.closeConversation"},
        {!c.findSpeaker, "ConversationLinks.findSpeaker"},
        {!c.lookAtPlayer, "ConversationLinks.lookAtPlayer"},
        {!c.playVoice, "ConversationLinks.playVoice"},
        {!c.clearTarget, "ConversationLinks.clearTarget"},
        {!c.fontSize, "ConversationLinks.fontSize"},
        {!c.font, "ConversationLinks.font"},
        {!c.titleFont, "ConversationLinks.titleFont"},
    };
    int count = 0;
    for (const auto& e : entries) {
        if (!e.missing)
            continue;
        if (names && count < capacity)
            names[count] = e.name;
        ++count;
    }
    return count;
}

LevelColour GetLevelConColor(int32_t playerLevel, int32_t missionLevel) {
    // Upper bounds of the difference player - mission and their colours.
    static const struct {
        int32_t upTo;
        LevelColour colour;
    } kBands[] = {
        {-6, {255, 50, 50}}, {-3, {255, 156, 1}}, {3, {255, 255, 0}}, {6, {255, 255, 255}}, {9, {50, 255, 50}},
    };
    // Widened to 64 bits so that extreme levels cannot overflow. The bands must stay in ascending
    // order, as the first bound not below d wins: player 10 against mission 15 gives -5, which
    // passes -6 and lands in the -3 band. Differences above 9 get the grey below.
    const int64_t d = int64_t(playerLevel) - missionLevel;
    for (const auto& band : kBands)
        if (d <= band.upTo)
            return band.colour;
    return {200, 200, 200};
}

// Several bits can be set at once, so the order is the priority: done beats failed, and failed
// beats current.
const char* GoalIconName(uint8_t state) {
    if (state & kGoalDone)
        return "ok";
    if (state & kGoalFailed)
        return "cancel";
    if (state & kGoalCurrent)
        return "next";
    return nullptr;
}

void SetGoalIcon(uint8_t state, Glyph* picture) {
    if (!picture)
        return;
    const char* name = GoalIconName(state);
    Picture::SetPicture(picture, mission_local::Bitmap(name));
    // The name is kept as a bare pointer for PictureName to read back. That works because
    // GoalIconName returns string literals, which live as long as the program.
    picture->userC = const_cast<char*>(name ? name : "");
    // Visibility follows the state, not the name, so a nonzero state with none of the known bits
    // shows the control without a picture.
    Glyph::Show(picture, state != 0 ? 1 : 0);
}

namespace mission_local {

V3DBITMAP* Bitmap(const char* name) {
    V3DMATLIB* skin = GlyphClass::GetDefaultSkin();
    return skin && name && name[0] ? V3D_MatLib_FindBitmap(skin, name) : nullptr;
}

// The pointer to name is stored, not a copy of the text, so the caller's string must outlive its
// use by the picture.
void SetPictureNamed(Glyph* picture, const char* name) {
    if (!picture)
        return;
    Picture::SetPicture(picture, Bitmap(name));
    picture->userC = const_cast<char*>(name ? name : "");
}

// Relies on userC having been set by SetPictureNamed or SetGoalIcon; on a control that uses the
// field for something else the cast would be wrong.
const char* PictureName(const Glyph* picture) {
    return picture && picture->userC ? static_cast<const char*>(picture->userC) : "";
}

uint32_t NowMs() {
    return TheMissionLinks().appMs ? TheMissionLinks().appMs() : os::TickCount();
}

double GameNow() {
    return TheMissionLinks().gameTime ? TheMissionLinks().gameTime() : GameClock::Instance()->GetGameTime();
}

// Without the link the result is false and xyz is left untouched, so callers must check the result
// before using the coordinates.
bool PlayerPosition(double* xyz) {
    return TheMissionLinks().playerPosition && TheMissionLinks().playerPosition(xyz);
}

bool InTeam() {
    return TheMissionLinks().inTeam ? TheMissionLinks().inTeam() : TeamWnd::PlayerRelation() != 0;
}

// A set link takes over completely and the UI manager is not told as well. With neither present
// the message is dropped.
void Announce(int32_t kind, const char* text, int32_t colour) {
    if (TheMissionLinks().announce) {
        TheMissionLinks().announce(kind, text, colour);
        return;
    }
    if (UIMgr* ui = TheUIMgr())
        ui->ShowMessage(kind, 0, text, colour);
}

// Opens a message that the caller must complete with EndMessage, as SendWords does. Null means
// there is no connection and nothing was begun.
PacketBuffer* Begin(int number) {
    PacketBuffer* out = TheMissionLinks().connection ? TheMissionLinks().connection()
                                                     : static_cast<PacketBuffer*>(GameConnection());
    if (out)
        out->BeginMessage(number);
    return out;
}

// The second word is passed by pointer so that leaving it out differs from sending 0.
void SendWords(int number, int32_t first, const int32_t* second) {
    if (PacketBuffer* out = Begin(number)) {
        out->WriteInt32(first);
        if (second)
            out->WriteInt32(*second);
        out->EndMessage();
    }
}

void SetLabel(Glyph* label, const char* text) {
    if (label)
        Edit::SetText(label, text ? text : "");
}

std::string LabelText(const Glyph* label) {
    if (!label)
        return {};
    char text[2048] = {};
    Edit::GetText(const_cast<Glyph*>(label), text, sizeof text);
    return text;
}

int32_t LineHeight() {
    return kLineHeight;
}

int32_t WrappedHeight(Glyph* label) {
    if (!label)
        return 0;
    // A line of the label is one paragraph, which word wrapping may have broken into several rows at the label's
    // width: its glyph is as tall as its rows (an empty line keeps one row).
    int32_t height = 0;
    const int32_t lines = Edit::GetLineCount(label);
    for (int32_t i = 0; i < lines; ++i) {
        const Glyph* line = Edit::GetLine(label, i);
        // A missing or too short line still counts as one row, and the final maximum keeps one row
        // for a label with no lines.
        height += line ? std::max(line->height, LineHeight()) : LineHeight();
    }
    return std::max(height, LineHeight());
}

// The buffer is emptied first, so it holds a valid string even when an expiry of 0, meaning no
// time limit, returns false. It needs room for at least one byte.
bool TimeLeftText(double expiry, char* out, size_t size) {
    out[0] = '\0';
    if (expiry == 0)
        return false;
    return FormatTimeRemaining(true, WholeSeconds(expiry), WholeSeconds(GameNow()), out, size);
}

}  // namespace mission_local

using namespace mission_local;

// A non-null offerClient selects the offer window's controls and slots; otherwise this window's
// own are used. The record is not just read: hidden rewards are erased from it below.
void MissionWnd::ShowDetails(MissionRecord* r, Glyph* offerClient, bool turnIn) {
    if (!r)
        return;
    Glyph* content = offerClient ? offerClient : detailsContent_;
    // Slots may be null when there is no offer window object; the item loop then places nothing,
    // while texts and labels are still laid out.
    ItemSlot* const* slots = offerClient ? (offer_ ? offer_->Slots() : nullptr) : slots_;
    if (!content)
        return;
    auto find = [content](int32_t id) { return Glyph::FindChildById(content, id); };
    const int32_t L = LineHeight();

    // 1. The text.
    Glyph* description = find(kDescriptionId);
    SetLabel(description, turnIn ? r->completionText : r->description);
    int32_t D = 0;
    if (description) {
        // The width must be set before measuring, because the wrapping and so D depend on it. The
        // second resize then gives the control its real height.
        Glyph::Move(description, 2, 20);
        Glyph::Resize(description, 250, L);
        D = WrappedHeight(description);
        Glyph::Resize(description, 250, D);
    }
    // 2. Hidden rewards clear the values for good, so a later turn-in shows none either.
    if (r->HasFlag(kMissionRewardsHidden)) {
        r->ap = r->experience = r->chips = r->factionAmount = 0;
        r->knowledge[0] = '\0';
    }
    // 4. The faction amount as the player would receive it.
    int32_t faction = r->factionAmount;
    char factionName[MissionRecord::kShortText];
    std::snprintf(factionName, sizeof factionName, "%s", r->factionName);
    bool factionWord = false;
    MissionFactionInfo info;
    // Only a record read at data version 20 or above carries a faction id (older ones carry the name).
    const bool listed = r->factionId >= 1 &&
                        TheMissionLinks().factionInfo && TheMissionLinks().factionInfo(r->factionId, &info);
    if (listed) {
        std::snprintf(factionName, sizeof factionName, "%s", info.name);
        factionWord = info.isFaction;
    }
    // The cap bounds what the player ends with; the faction values stop at 999 999.
    if (r->factionCap > 0)
        faction = int32_t(std::max<int64_t>(0, std::min<int64_t>(faction, int64_t(r->factionCap) - info.value)));
    if (listed && int64_t(info.value) + faction > 999999)
        faction = int32_t(1000000 - int64_t(info.value));
    // Uses the limited faction amount, so a reward the cap has reduced to 0 does not bring up the
    // heading. Items are left out because they have their own labels.
    const bool anyReward = r->ap || r->experience || r->chips || faction || r->knowledge[0];
    if (Glyph* heading = find(kRewardsHeadingId)) {
        Glyph::Move(heading, 0, D + 30);
        Glyph::Show(heading, anyReward ? 1 : 0);
    }
    // 3. One line per reward that is there.
    char lines[5][200] = {};
    std::snprintf(lines[0], sizeof lines[0], "%d %s", r->ap, "AP");
    std::snprintf(lines[1], sizeof lines[1], "%d %s", r->experience, "Experience");
    std::snprintf(lines[2], sizeof lines[2], "%d %s", r->chips, "Chips");
    std::snprintf(lines[3], sizeof lines[3], "+%d %s %s", faction, factionName, factionWord ? "Faction" : "");
    std::snprintf(lines[4], sizeof lines[4], "%s %s", r->knowledge, "Knowledge");
    // The texts, these flags and the control ids share one index and must keep the same order.
    const bool shown[5] = {r->ap != 0, r->experience != 0, r->chips != 0, faction != 0, r->knowledge[0] != 0};
    // The lines' controls in the order AP, Experience, Chips, faction, knowledge.
    static const int32_t kLineIds[5] = {100039, 100040, 100041, 100042, 100043};
    int32_t y = D + 50;
    for (int i = 0; i < 5; ++i) {
        Glyph* line = find(kLineIds[i]);
        if (!line)
            continue;
        SetLabel(line, shown[i] ? lines[i] : "");
        Glyph::Show(line, shown[i] ? 1 : 0);
        // y moves on for shown lines alone, so no gaps appear: with just Experience and Chips they
        // sit at D + 50 and D + 50 + L.
        if (shown[i]) {
            Glyph::Move(line, 0, y);
            Glyph::Resize(line, 320, L);
            y += L;
        }
    }
    // 5. Reward items: the choice row first, the fixed items below.
    y += 10;
    // The flag holds items back only before turn-in. At turn-in they appear, although the amounts
    // cleared above stay gone.
    const bool itemsHidden = r->HasFlag(kMissionRewardsHidden) && !turnIn;
    // Both kinds are counted before anything is placed, because the fixed row's position depends
    // on whether a choice row exists.
    int choices = 0, fixed = 0;
    for (int i = 0; i < MissionRecord::kRewardSlots; ++i) {
        if (!r->rewardItems[i] || itemsHidden)
            continue;
        if (r->choiceMask & (1 << i))
            ++choices;
        else
            ++fixed;
    }
    const int32_t choiceRowY = y + 15;
    // Without choices the fixed items move up into the choice row's place. With y at 100 the
    // choice row is at 115 and the fixed row at 180, or at 115 when there are no choices.
    const int32_t fixedRowY = choices > 0 ? choiceRowY + 65 : choiceRowY;
    // Both rows share these columns but fill them separately. If items 0 and 2 are choices and
    // item 1 is fixed, the choices stand at 5 and 53 and the fixed item at 5 in its own row. Three
    // columns allow at most three items a row.
    static const int32_t kColumns[3] = {5, 53, 101};
    int choiceAt = 0, fixedAt = 0;
    for (int i = 0; i < MissionRecord::kRewardSlots; ++i) {
        ItemSlot* slot = slots ? slots[i] : nullptr;
        if (!slot)
            continue;
        const bool has = r->rewardItems[i] && !itemsHidden;
        if (has) {
            slot->SetItem(*r->rewardItems[i]);
            const bool choice = (r->choiceMask & (1 << i)) != 0;
            const int32_t x = choice ? kColumns[choiceAt++] : kColumns[fixedAt++];
            Glyph::Move(slot->icon, x, choice ? choiceRowY : fixedRowY);
        }
        // Slots without an item are hidden explicitly, since they may still be visible from the
        // mission shown before.
        Glyph::Show(slot->icon, has ? 1 : 0);
    }
    const bool onlyFirst = r->rewardItems[0] && !r->rewardItems[1] && !r->rewardItems[2] && !itemsHidden;
    Glyph* choiceLabel = find(kChoiceLabelId);
    Glyph* itemsLabel = find(kItemsLabelId);
    if (choiceLabel) {
        Glyph::Move(choiceLabel, 0, choiceRowY - 15);
        Glyph::Show(choiceLabel, choices > 0 ? 1 : 0);
    }
    if (itemsLabel) {
        Glyph::Move(itemsLabel, 0, fixedRowY - 15);
        Glyph::Show(itemsLabel, (fixed > 0 || (onlyFirst && choices == 0)) ? 1 : 0);
    }
    // 6. At turn-in the offer window draws a highlight behind each place of the choice row.
    if (offerClient && turnIn && offer_)
        offer_->PlaceHighlights(choiceRowY, choices);
    // 7. The scroll range.
    if (Glyph* view = offerClient ? Glyph::FindChildById(offerClient, MissionOfferWnd::kContentId) : detailsContent_)
        View::SetContentHeight(view, fixedRowY + (fixed > 0 ? 60 : 0));
}
