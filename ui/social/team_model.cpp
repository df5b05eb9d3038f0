// The group model: limits, the pending-member table, TeamMember (record and panel) and Team (a column of panels).
#include "ui/social/team_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/number_cast.h"
#include "game/entities/actor.h"
#include "game/entities/world_commands.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/tooltips.h"
#include "gui/windows/window_services.h"
#include "render/v3d_2d.h"
#include "render/matlib.h"
#include "ui/social/team_local.h"
#include "ui/social/team_standing.h"

namespace {

// Models a player group as teams of members, each class holding both the data and the panel that
// shows it. Panel messages go through a static handler to the outside input hook, then to the
// object's OnEvent, then to the glyph class. A member points at a world actor while one is known;
// otherwise it waits in the pending map under its UID until BindPendingMember meets that
// character. The rest of the program is reached through optional callbacks in TheTeamLinks, tested
// before use. A Team owns its members and deletes them; some edits leave Relayout to the caller.
constexpr int32_t kHealthAttribute = 16, kStaminaAttribute = 21;
constexpr uint32_t kPvpFlag = 0x80;
// Characters whose UID high word is at or above this value are never matched against the pending
// members.
constexpr uint32_t kNpcHighWord = 0xA0000000u;
// Palette entries of the names: absent, out of range, ordinary, PvP (others, own).
constexpr int32_t kAbsentColour = 37, kOutOfRangeColour = 40, kNameColour = 73, kPvpOtherColour = 103,
                  kPvpOwnColour = 104;
constexpr int32_t kStyleRegular = 0, kStyleBold = 2;
constexpr int32_t kTitleHeight = 20, kTitleWidth = 148, kStripWidth = 20;
constexpr int32_t kEffectIcon = 18;

// Called after the local player's groupRelation has been written, so a listener that reads
// LocalGroupStanding sees the new value.
void (*g_standingListener)() = nullptr;
// Gets first refusal on panel messages; a nonzero return means the message is used up and OnEvent
// does not see it.
int32_t (*g_panelInput)(Glyph* panel, GlyphMessage* m) = nullptr;
bool g_raidActive = false;

Actor* LocalPlayer() {
    return TheTeamLinks().localPlayer ? TheTeamLinks().localPlayer() : nullptr;
}

bool IsLocalPlayer(const UID& uid) {
    // The null test keeps a member without an id from matching while the player has no id yet
    // either.
    return !uid.IsNull() && uid == LocalPlayerUid();
}

bool CombatOn() {
    // With no callback installed, combat counts as on, so the member panels get their bars.
    return !TheTeamLinks().combatOn || TheTeamLinks().combatOn();
}

double Now() {
    return TheTeamLinks().now ? TheTeamLinks().now() : 0.0;
}

V3DBITMAP* SkinBitmap(const Glyph* glyph, const char* name) {
    V3DMATLIB* skin = glyph ? Glyph::GetSkin(glyph) : nullptr;
    return skin ? V3D_MatLib_FindBitmap(skin, name) : nullptr;
}

Glyph* MakePicture(Glyph* parent, int32_t w, int32_t h, int32_t x, int32_t y, const char* picture) {
    Glyph* p = CreateControl(parent, PictureClassId, w, h, x, y, 0, nullptr, "none", nullptr);
    // The bitmap comes from the skin of the new control itself, so the control must exist before
    // the lookup. The size is set again afterwards, so the result is w by h whatever the bitmap
    // measures.
    if (p && picture)
        Picture::SetPicture(p, SkinBitmap(p, picture));
    if (p)
        Glyph::Resize(p, w, h);
    return p;
}

void SetNameStyle(Glyph* label, const char* name, int32_t style) {
    if (label)
        String::SetTextEx(label, name, int32_t(std::strlen(name)), WindowService::DefaultFont(), style);
}

int32_t MemberHandler(Glyph* glyph, GlyphMessage* m) {
    // The user pointer is null while a panel is being built or torn down; such messages skip the
    // hook and go to the plain class handler. Painting is not offered to the hook, so it cannot
    // suppress the overlay.
    if (m->code != GM_PAINT_AFTER && g_panelInput && Glyph::GetUserC(glyph) && g_panelInput(glyph, m))
        return 1;
    auto* member = static_cast<TeamMember*>(Glyph::GetUserC(glyph));
    return member ? member->OnEvent(glyph, m) : GlyphClass::CallHandler(glyph->classId, glyph, m);
}

int32_t TeamHandler(Glyph* glyph, GlyphMessage* m) {
    // Double clicks are also kept from the hook, because Team::OnEvent uses them to fold and
    // unfold the team.
    if (m->code != GM_PAINT_AFTER && m->code != GM_DOUBLE_CLICK && g_panelInput && Glyph::GetUserC(glyph) &&
        g_panelInput(glyph, m))
        return 1;
    auto* team = static_cast<Team*>(Glyph::GetUserC(glyph));
    return team ? team->OnEvent(glyph, m) : GlyphClass::CallHandler(glyph->classId, glyph, m);
}

// Lowers a damage flash by the time since its last paint; false once it has run out (then 0).
bool StepFlash(float* flash, double* lastPaint) {
    const double now = WindowService::Now();
    // A negative lastPaint means no earlier paint, so the first paint only records the time. A
    // flash of 0.5 painted at 10.0 and 10.2 seconds stays 0.5, then drops to about 0.3.
    if (*lastPaint >= 0 && now > *lastPaint)
        *flash -= float(now - *lastPaint);
    *lastPaint = now;
    if (*flash > 0)
        return true;
    *flash = 0;
    *lastPaint = -1;
    return false;
}

// An effect icon with its tooltip window (tooltips are not freed with their owner).
void FreeIcon(Glyph* icon) {
    // The tooltip is fetched through the icon, so it has to go first; after the icon is freed
    // there is no way left to reach it.
    if (Glyph* tip = Glyph::GetTooltip(icon))
        Glyph::Free(tip);
    Glyph::Free(icon);
}

bool Inside(const Glyph* g, int32_t x, int32_t y) {
    // Right and bottom edges are exclusive: a glyph at absX 100 with width 50 covers 100 to 149,
    // so adjoining panels never both claim a point.
    return g && Glyph::IsVisible(g) && x >= g->absX && y >= g->absY && x < g->absX + g->width &&
           y < g->absY + g->height;
}

}  // namespace

// ---- The local player's standing ----------------------------------------------------------------------------------

GroupStanding LocalGroupStanding() {
    GroupStanding s;
    // Without a player actor the relation keeps the default that GroupStanding gives it.
    if (const Actor* p = LocalPlayer())
        s.relation = p->groupRelation;
    s.raidActive = g_raidActive;
    return s;
}

void SetGroupStandingListener(void (*listener)()) {
    g_standingListener = listener;
}

void SetGroupPanelInput(int32_t (*input)(Glyph* panel, GlyphMessage* m)) {
    g_panelInput = input;
}

// Only stores the flag; the standing listener is not called from here.
void SetRaidHoldsGroup(bool on) {
    g_raidActive = on;
}

UID LocalPlayerUid() {
    // The callback wins over the actor, so the player's id can be known before the player's actor
    // exists.
    if (TheTeamLinks().playerUid)
        return TheTeamLinks().playerUid();
    const Actor* p = LocalPlayer();
    return p ? p->uid : UID{};
}

GroupLimits& TheGroupLimits() {
    static GroupLimits limits;
    return limits;
}

TeamLinks& TheTeamLinks() {
    static TeamLinks links;
    return links;
}

// ---- PendingMemberMap ---------------------------------------------------------------------------------------------

PendingMemberMap& PendingMemberMap::Instance() {
    static PendingMemberMap map;
    return map;
}

void PendingMemberMap::Set(const UID& uid, TeamMember* member) {
    // A second member set under the same UID replaces the first. The map does not own the members,
    // so each one must be taken out before it is deleted.
    map_[uid] = member;
    nonEmpty_ = true;
}

void PendingMemberMap::Erase(const UID& uid) {
    map_.erase(uid);
    nonEmpty_ = !map_.empty();
}

void PendingMemberMap::EraseMember(const TeamMember* member) {
    // Searches by pointer rather than by UID, so that no entry under any id can still lead to a
    // member that is being destroyed.
    std::erase_if(map_, [member](const auto& e) { return e.second == member; });
    nonEmpty_ = !map_.empty();
}

TeamMember* PendingMemberMap::Find(const UID& uid) const {
    // A quick way out for the common case of nobody waiting. The flag has to be kept in step by
    // every method that changes the map.
    if (!nonEmpty_)
        return nullptr;
    const auto it = map_.find(uid);
    return it == map_.end() ? nullptr : it->second;
}

void PendingMemberMap::Clear() {
    map_.clear();
    nonEmpty_ = false;
}

// ---- TeamMember ---------------------------------------------------------------------------------------------------

TeamMember::TeamMember(uint8_t slot, const UID& uid, const char* name, int32_t flags, bool raidMember, Glyph* parent)
    : slot_(slot), flags_(flags), raidMember_(raidMember) {
    std::snprintf(name_, sizeof name_, "%s", name ? name : "");
    panel_ = CreateChildGlyph(GlyphClassId, parent, kWidth, kHeight, 0, 0, 0);
    if (panel_) {
        // The handler finds its TeamMember through this pointer, so it is set before the handler
        // is installed.
        Glyph::SetUserC(panel_, this);
        Glyph::SetHandlerOverride(panel_, MemberHandler);
        Glyph::Show(panel_, 1);
        // Read once, at construction. Without combat the name gets 120 pixels instead of 80 and no
        // bars are made, which is why later code tests each bar pointer.
        const bool combat = CombatOn();
        voiceIcon_ = MakePicture(panel_, 14, 14, 4, 0, "voice");
        nameLabel_ = CreateControl(panel_, StringClassId, combat ? 80 : 120, 16, 18, 0, 0, "", "none", nullptr);
        if (nameLabel_) {
            FitTextWithEllipsis(nameLabel_, name_);
            Glyph::SetNoHit(nameLabel_, 1);
        }
        if (combat) {
            healthBack_ = MakePicture(panel_, kBarMax, 6, 80, 3, "statblack");
            healthBar_ = MakePicture(panel_, kBarMax, 6, 80, 3, "statred");
            staminaBack_ = MakePicture(panel_, kBarMax, 6, 80, 11, "statblack");
            staminaBar_ = MakePicture(panel_, kBarMax, 6, 80, 11, "statgreen");
        }
        effectsRow_ = CreateChildGlyph(GlyphClassId, panel_, 144, kEffectIcon, 0, 20, 0);
        if (effectsRow_)
            Glyph::Show(effectsRow_, 1);
        // The child pictures ignore the mouse, so a click on them counts as a click on the member
        // panel.
        for (Glyph* g : {voiceIcon_, healthBack_, healthBar_, staminaBack_, staminaBar_, effectsRow_})
            if (g)
                Glyph::SetNoHit(g, 1);
    }
    // The actor has to be looked up before LayOut, since the name colour and the bars depend on
    // whether one is known.
    SetUID(uid);
    SetVoiceIcon(flags_);
    LayOut();
}

TeamMember::~TeamMember() {
    // Must happen before the object is gone, or a character appearing later would be bound to a
    // freed member.
    PendingMemberMap::Instance().EraseMember(this);
    if (actor_) {
        actor_->groupRelation = kRelationNone;
        // The player out of the group: leader-only controls look again.
        if (actor_ == LocalPlayer() && g_standingListener)
            g_standingListener();
    }
    for (Glyph* icon : effectIcons_)
        FreeIcon(icon);
    if (panel_) {
        // Clearing the pointer first sends any message raised during the free to the class handler
        // instead of to this half-destroyed object.
        Glyph::SetUserC(panel_, nullptr);
        Glyph::Free(panel_);
    }
}

void TeamMember::SetUID(const UID& uid) {
    uid_ = uid;
    if (IsLocalPlayer(uid)) {
        // The player's own member takes the local actor directly and never enters the pending map,
        // even if there is no actor at the moment.
        actor_ = LocalPlayer();
        return;
    }
    // Any other character may be out of sight; then the member is parked in the pending map until
    // BindPendingMember finds the character.
    Actor* found = TheTeamLinks().findCharacter ? TheTeamLinks().findCharacter(uid) : nullptr;
    if (found)
        actor_ = found;
    else
        PendingMemberMap::Instance().Set(uid, this);
}

// Compares the new bits with the old ones, so chat lines mark a change and do not repeat when the
// same flags arrive again. Passing the flags the member already has still applies the status and
// the colours, which CreateMember relies on.
void TeamMember::SetFlags(int32_t flags) {
    const int32_t old = flags_;
    flags_ = flags;
    char line[192];
    if ((old ^ flags) & kMemberAbsent) {
        SetTeamStatus(flags & kMemberAbsent ? kRelationAbsent : kRelationMember);
    } else {
        if (flags & kMemberRaidLeader) {
            SetTeamStatus(kRelationRaidLeader);
            if (!(old & kMemberRaidLeader)) {
                std::snprintf(line, sizeof line, "%s is now the raid leader.", name_);
                team_local::ChatLine(line, kRaidChatKind);
            }
        } else if (flags & kMemberTeamLeader) {
            SetTeamStatus(kRelationTeamLeader);
            // In a raid the team leader is set without a chat line; only the raid leader is
            // announced there.
            if (!(old & kMemberTeamLeader) && !raidMember_) {
                std::snprintf(line, sizeof line, "%s is now the team leader.", name_);
                team_local::ChatLine(line, kTeamChatKind);
            }
        } else {
            // The absent bit can be set here without having changed, for instance when a member is
            // created already absent.
            SetTeamStatus(flags & kMemberAbsent ? kRelationAbsent : kRelationMember);
        }
        // SetTeamStatus returns before its own refresh when no character is known, so the
        // out-of-range look has to be applied here.
        Refresh();
    }
    // Posted only on the call where the looter bit goes from clear to set, and only if the marked
    // bit is set in the same flags.
    if ((flags & kMemberMarked) && (flags & kMemberLooter) && !(old & kMemberLooter)) {
        std::snprintf(line, sizeof line, "%s is now the master looter.", name_);
        team_local::ChatLine(line, kTeamChatKind);
    }
    if ((old ^ flags) & 0xF0)
        SetVoiceIcon(flags);
}

void TeamMember::SetTeamStatus(int32_t status) {
    LogPrintf(10, "SetTeamStatus() Slot:%d, Name:%s, Status:%#X", slot_, name_, status);
    int32_t style = kStyleRegular;
    // Bold marks the leader of the kind of group the member sits in: the raid leader in a raid,
    // the team leader otherwise. A team leader inside a raid stays in the regular style.
    if ((status == kRelationTeamLeader && !raidMember_) || (status == kRelationRaidLeader && raidMember_))
        style = kStyleBold;
    SetNameStyle(nameLabel_, name_, style);
    // A member with no relation to the group must not be bound when its character appears.
    if (status == kRelationNone)
        PendingMemberMap::Instance().Erase(uid_);
    const bool own = IsLocalPlayer(uid_);
    // The own member asks for the local actor anew instead of using the stored pointer.
    Actor* character = own ? LocalPlayer() : actor_;
    if (!character)
        return;
    // Written before the two callbacks below, which may read the new relation.
    character->groupRelation = status;
    if (own) {
        if (g_standingListener)
            g_standingListener();
        if (TheTeamLinks().recheckTeamQueue)
            TheTeamLinks().recheckTeamQueue();
    }
    if (status != kRelationNone) {
        health_ = character->GetAttribute(kHealthAttribute);
        stamina_ = character->GetAttribute(kStaminaAttribute);
        Refresh();
    }
}

int32_t TeamMember::BarWidth(int32_t perMille) {
    // The product is taken in 64 bits so that a large value cannot overflow before the division.
    // 500 gives half of kBarMax, 1200 is cut to the full bar and a negative value to 0.
    const int64_t w = int64_t(perMille) * kBarMax / 1000;
    return int32_t(std::clamp<int64_t>(w, 0, kBarMax));
}

bool TeamMember::BarsShown() const {
    return !(flags_ & kMemberAbsent) && actor_ != nullptr;
}

int32_t TeamMember::HealthBarWidth() const {
    return BarsShown() ? BarWidth(health_) : 0;
}

int32_t TeamMember::StaminaBarWidth() const {
    return BarsShown() ? BarWidth(stamina_) : 0;
}

void TeamMember::Refresh() {
    const bool bars = BarsShown();
    // The order is the priority: absent beats out of range, and both beat PvP, since the PvP flag
    // can only be read from a known actor.
    if (flags_ & kMemberAbsent)
        nameColour_ = kAbsentColour;
    else if (!actor_)
        nameColour_ = kOutOfRangeColour;
    else if (actor_->flags & kPvpFlag)
        nameColour_ = IsLocalPlayer(uid_) ? kPvpOwnColour : kPvpOtherColour;
    else
        nameColour_ = kNameColour;
    if (nameLabel_) {
        int32_t r = 255, g = 255, b = 255, a = 255;
        WindowService::PaletteColor(nameColour_, &r, &g, &b, &a);
        String::SetColor(nameLabel_, r, g, b, a);
    }
    for (Glyph* g : {healthBack_, healthBar_, staminaBack_, staminaBar_})
        if (g)
            Glyph::Show(g, bars ? 1 : 0);
    // The width shrinks to 0 when the bars are hidden; the height stays as it was.
    if (healthBar_)
        Glyph::Resize(healthBar_, std::max(HealthBarWidth(), 0), healthBar_->height);
    if (staminaBar_)
        Glyph::Resize(staminaBar_, std::max(StaminaBarWidth(), 0), staminaBar_->height);
}

void TeamMember::CopyVitals() {
    // Does nothing without a character, so the last known health and stamina are kept.
    Actor* character = IsLocalPlayer(uid_) ? LocalPlayer() : actor_;
    if (!character)
        return;
    health_ = character->GetAttribute(kHealthAttribute);
    stamina_ = character->GetAttribute(kStaminaAttribute);
    Refresh();
}

void TeamMember::SetVoiceIcon(int32_t flags) {
    // With neither voice bit set the icon is hidden, whatever the muted or speaking bits say.
    if (!(flags & (kMemberVoiceLoggedIn | kMemberVoiceInChannel))) {
        voicePicture_ = nullptr;
        if (voiceIcon_)
            Glyph::Show(voiceIcon_, 0);
        return;
    }
    // The first match wins: a muted member who is also speaking shows the muted picture. The last
    // case is logged in but not in a channel.
    if (flags & (kMemberMarked | kMemberMuted))
        voicePicture_ = "voicemuted";
    else if (flags & kMemberSpeaking)
        voicePicture_ = "voicespeaking";
    else if (flags & kMemberVoiceInChannel)
        voicePicture_ = "voice";
    else
        voicePicture_ = "voicein";
    if (voiceIcon_) {
        Picture::SetPicture(voiceIcon_, SkinBitmap(voiceIcon_, voicePicture_));
        Glyph::Resize(voiceIcon_, 14, 14);
        Glyph::Show(voiceIcon_, 1);
    }
}

std::string TeamMember::EffectTooltip(int32_t id, double expiry, bool words) const {
    const char* name = TheTeamLinks().effectName ? TheTeamLinks().effectName(id) : nullptr;
    std::string text = name ? name : "";
    text += " - ";
    const double left = expiry - Now();
    // Written as a negated comparison because any comparison with NaN is false, so NaN lands in
    // the expired branch and never reaches the conversion to whole seconds. With expiry 130 and a
    // clock at 100, 30 seconds are left.
    if (!(left > 0)) {  // NaN from the server too
        text += "Expired";
        return text;
    }
    char duration[64];
    FormatDuration(WholeSeconds(left), duration, sizeof duration, !words);
    text += duration;
    return text;
}

void TeamMember::SetEffects(const std::map<int32_t, double>& effects) {
    // The old icons are freed before the list is cleared, because the list holds the only pointers
    // to them here.
    for (Glyph* icon : effectIcons_)
        FreeIcon(icon);
    effectIcons_.clear();
    effectTips_.clear();
    effects_ = effects;
    int32_t x = 0;
    for (const auto& [id, expiry] : effects_) {
        if (!effectsRow_)
            break;
        const int32_t number = TheTeamLinks().effectIcon ? TheTeamLinks().effectIcon(id) : 0;
        char picture[24];
        // The number is padded to two digits: 7 gives icon07 and 123 gives icon123. Even the
        // longest int32_t fits in the 24 bytes.
        std::snprintf(picture, sizeof picture, "icon%02d", number);
        Glyph* icon = MakePicture(effectsRow_, kEffectIcon, kEffectIcon, x, 0, picture);
        if (!icon)
            continue;
        effectTips_.push_back(EffectTooltip(id, expiry, false));
        CreateTooltip(effectTips_.back().c_str(), icon, 0);
        effectIcons_.push_back(icon);
        // Icons stand side by side from the left: at 18 pixels each they start at 0, 18, 36 and so
        // on, and eight fill the 144-pixel row.
        x += icon->width;
    }
    LayOut();
}

// Rewrites the tooltip texts in place with the time left counted from now, keeping the icons. It
// asks for the other duration form than SetEffects does.
void TeamMember::RefreshEffectTooltips() {
    size_t i = 0;
    for (const auto& [id, expiry] : effects_) {
        // effects_ can hold more entries than there are icons, for example when the row could not
        // be created.
        if (i >= effectIcons_.size())
            break;
        effectTips_[i] = EffectTooltip(id, expiry, true);
        SetTooltipText(effectIcons_[i], effectTips_[i].c_str());
        ++i;
    }
}

void TeamMember::BindActor(Actor* actor) {
    if (!actor)
        return;
    // The pointer must be set before CopyVitals, which reads the attributes from it and then
    // refreshes the colour and bars.
    actor_ = actor;
    actor->groupRelation = flags_ & kMemberAbsent ? kRelationAbsent : kRelationMember;
    PendingMemberMap::Instance().Erase(uid_);
    CopyVitals();
}

void TeamMember::UnbindActor() {
    // Others go back to the pending map, so that they bind again when the character returns. The
    // player's own member keeps its actor.
    if (!IsLocalPlayer(uid_)) {
        PendingMemberMap::Instance().Set(uid_, this);
        actor_ = nullptr;
    }
    // With the actor gone this hides the bars and gives the name the out-of-range colour; the
    // stored vitals remain.
    Refresh();
}

void TeamMember::SetMapInfo(const char* map, int32_t county, float x, float y) {
    std::snprintf(mapName_, sizeof mapName_, "%s", map ? map : "");
    county_ = county;
    mapX_ = x;
    mapY_ = y;
}

void TeamMember::SetFlash(float seconds) {
    flash_ = seconds;
    flashActive_ = seconds != 0;
}

void TeamMember::LayOut() {
    if (!panel_)
        return;
    if (effectsRow_) {
        Glyph::Move(effectsRow_, 0, 20);
        Glyph::Show(effectsRow_, effectIcons_.empty() ? 0 : 1);
    }
    Refresh();
}

void TeamMember::PaintAfter() {
    if (!panel_)
        return;
    // Selection hides the drop-target tint; the two are never painted together.
    if (selected_) {
        int32_t r = 0, g = 0, b = 0, a = 255;
        WindowService::PaletteColor(35, &r, &g, &b, &a);
        V3D_FillRect(panel_->absX, panel_->absY, panel_->width, panel_->height, r, g, b, 80);
    } else if (dropTarget_) {
        V3D_FillRect(panel_->absX, panel_->absY, panel_->width, panel_->height, 0, 20, 170, 128);
    }
    if (flash_ > 0) {
        // The remaining seconds set the opacity, so the frame fades out: 0.5 gives an alpha of
        // 127.
        V3D_DrawRect(panel_->absX, panel_->absY, panel_->width, panel_->height, 255, 0, 0, int32_t(flash_ * 255));
        flashActive_ = StepFlash(&flash_, &lastPaint_);
    }
}

int32_t TeamMember::OnEvent(Glyph* glyph, GlyphMessage* m) {
    switch (m->code) {
        case GM_PAINT_AFTER: {
            const int32_t r = GlyphClass::CallHandler(glyph->classId, glyph, m);
            PaintAfter();
            return r;
        }
        case GM_BUTTON_DOWN:
            // Button 1 targets the member's character if one is known. The message still goes on
            // to the class handler below.
            if (m->args[kMessageButtonArg] == 1 && actor_ && TheTeamLinks().setTarget)
                TheTeamLinks().setTarget(actor_);
            break;
        default:
            break;
    }
    return GlyphClass::CallHandler(glyph->classId, glyph, m);
}

// ---- Team ---------------------------------------------------------------------------------------------------------

Team::Team(int32_t index, Glyph* parent) : index_(index) {
    // Must come before the panel is created, because PanelHeight multiplies by it. It is fixed for
    // the life of the team, even if the limit changes later.
    reserved_ = TheGroupLimits().membersPerTeam;
    members_.reserve(reserved_);
    panel_ = CreateChildGlyph(GlyphClassId, parent, kTitleWidth, PanelHeight(), 0, 0, 0);
    if (panel_) {
        Glyph::SetUserC(panel_, this);
        Glyph::SetHandlerOverride(panel_, TeamHandler);
        Glyph::SetDragContainer(panel_, 1);
        titleLabel_ = CreateControl(panel_, StringClassId, 80, kTitleHeight, 0, 0, 0, "", "none", nullptr);
        if (titleLabel_)
            Glyph::SetNoHit(titleLabel_, 1);
        container_ = CreateChildGlyph(GlyphClassId, panel_, kTitleWidth, 0, 0, kTitleHeight, 0);
        if (container_) {
            Glyph::Show(container_, 1);
            Glyph::SetNoHit(container_, 0);
        }
    }
    ResetTitleColour();
    if (panel_)
        Glyph::Show(panel_, 1);
    Relayout();
}

Team::~Team() {
    // Members go first: each destructor frees its own panel, which is a child inside this team's
    // panel.
    for (TeamMember* m : members_)
        delete m;
    members_.clear();
    if (panel_) {
        Glyph::SetUserC(panel_, nullptr);
        Glyph::Free(panel_);
    }
}

int32_t Team::PanelHeight() const {
    // Counts the reserved places, not the members present, so the panel does not change height as
    // members come and go.
    return (titleShown_ ? kTitleHeight : 0) + int32_t(reserved_) * TeamMember::kHeight;
}

TeamMember* Team::CreateMember(uint8_t slot, const UID& uid, const char* name, int32_t flags, bool raidMember) {
    // Slots run from 0 to one below the limit and must be free. Null tells the caller that nothing
    // was created.
    if (slot >= TheGroupLimits().membersPerTeam || FindMemberBySlot(slot))
        return nullptr;
    auto* m = new TeamMember(slot, uid, name, flags, raidMember, container_);
    m->SetOwnerTeam(this);
    members_.push_back(m);
    // The constructor already stored these flags, so no change is seen and no chat line is posted.
    // The call is needed for the name style and for the character's group relation.
    m->SetFlags(flags);
    if (Glyph* p = m->Panel())
        Glyph::SetCopyDraggable(p, 1);
    m->Refresh();
    return m;
}

TeamMember* Team::AddMember(uint8_t slot, const UID& uid, const char* name, int32_t flags, bool raidMember) {
    TeamMember* m = CreateMember(slot, uid, name, flags, raidMember);
    if (!m)
        return nullptr;
    m->SetFlags(flags);
    Relayout();
    return m;
}

TeamMember* Team::AddOwnMember(uint8_t slot, int32_t flags, bool raidMember) {
    const Actor* p = LocalPlayer();
    TeamMember* m = AddMember(slot, LocalPlayerUid(), p && p->GetName() ? p->GetName() : "", flags, raidMember);
    // own_ is set only on success; GetOtherMember uses it to skip the player.
    if (m)
        own_ = m;
    return m;
}

bool Team::AttachMember(uint8_t slot, TeamMember* member) {
    return InsertMemberAt(slot, int32_t(members_.size()), member);
}

bool Team::InsertMemberAt(uint8_t slot, int32_t index, TeamMember* member) {
    // On false the member is untouched and still belongs to the caller; on true this team will
    // delete it. A member of another team has to be detached there first, or both teams would hold
    // it.
    if (!member || slot >= TheGroupLimits().membersPerTeam || FindMemberBySlot(slot))
        return false;
    member->SetSlot(slot);
    member->SetOwnerTeam(this);
    // An index out of range is pulled in: -1 inserts at the front, and one past the end appends.
    index = std::clamp(index, 0, int32_t(members_.size()));
    members_.insert(members_.begin() + index, member);
    if (Glyph* p = member->Panel()) {
        // The panel moves under this team's container; its position follows the order of members_
        // in Relayout, not the slot.
        Glyph::Detach(p);
        Glyph::AppendChild(p, container_);
    }
    Relayout();
    return true;
}

bool Team::DetachMember(TeamMember* member) {
    const auto it = std::find(members_.begin(), members_.end(), member);
    if (it == members_.end())
        return false;
    members_.erase(it);
    // Both shortcuts are dropped so they cannot point at a member that may be deleted next. The
    // member itself lives on and the caller now owns it, and the remaining panels stay in place
    // until the next Relayout.
    if (own_ == member)
        own_ = nullptr;
    if (leader_ == member)
        leader_ = nullptr;
    if (Glyph* p = member->Panel())
        Glyph::Detach(p);
    member->SetOwnerTeam(nullptr);
    return true;
}

bool Team::DeleteMember(TeamMember* member) {
    // A member that is not in this team is not deleted. The layout is left to the caller.
    if (!member || !DetachMember(member))
        return false;
    LogPrintf(10, "Team::DeleteMember() %s", member->GetName());
    delete member;
    return true;
}

bool Team::DeleteMemberByUID(const UID& uid) {
    return DeleteMember(FindMemberByUID(uid));
}

bool Team::DeleteMemberBySlot(uint8_t slot) {
    return DeleteMember(FindMemberBySlot(slot));
}

void Team::DeleteAllMembers() {
    // Each pass removes the last entry, so the loop ends; the layout is done once afterwards
    // instead of per member.
    while (!members_.empty())
        DeleteMember(members_.back());
    Relayout();
}

TeamMember* Team::FindMemberBySlot(uint8_t slot) const {
    for (TeamMember* m : members_)
        if (m->Slot() == slot)
            return m;
    return nullptr;
}

TeamMember* Team::FindMemberByUID(const UID& uid) const {
    for (TeamMember* m : members_)
        if (m->GetUID() == uid)
            return m;
    return nullptr;
}

TeamMember* Team::FindMemberAt(int32_t x, int32_t y) const {
    // A folded team has its member panels hidden, so no point can hit one.
    if (collapsed_)
        return nullptr;
    for (TeamMember* m : members_)
        if (Inside(m->Panel(), x, y))
            return m;
    return nullptr;
}

int32_t Team::IndexOfMember(const TeamMember* member) const {
    const auto it = std::find(members_.begin(), members_.end(), member);
    return it == members_.end() ? -1 : int32_t(it - members_.begin());
}

// Counts the members without the player. With A, the player and B in the list, 0 gives A, 1 gives
// B and 2 gives null.
TeamMember* Team::GetOtherMember(int32_t n) const {
    if (n < 0 || n >= TheGroupLimits().membersPerTeam)
        return nullptr;
    for (TeamMember* m : members_) {
        if (m == own_)
            continue;
        if (n-- == 0)
            return m;
    }
    return nullptr;
}

void Team::MoveFlaggedToFront(int32_t mask) {
    // Searches from the back and moves one member only. If B and D carry the flag in A, B, C, D,
    // the result is D, A, B, C.
    for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
        if ((*it)->Flags() & mask) {
            TeamMember* m = *it;
            // A reverse iterator's base is one element further on, so the next one's base is the
            // element itself. Erasing and inserting invalidate the iterator, hence the break.
            members_.erase(std::next(it).base());
            members_.insert(members_.begin(), m);
            break;
        }
    }
    Relayout();
}

int32_t Team::CountMembers() const {
    return int32_t(members_.size());
}

int32_t Team::CountAbsent() const {
    return int32_t(std::count_if(members_.begin(), members_.end(),
                                 [](const TeamMember* m) { return (m->Flags() & kMemberAbsent) != 0; }));
}

void Team::SetTitle(const char* text) {
    std::snprintf(title_, sizeof title_, "%s", text ? text : "");
    titleShown_ = true;
    if (titleLabel_)
        String::SetText(titleLabel_, title_);
    Relayout();
}

void Team::ShowHeader(bool header, bool title) {
    headerShown_ = header;
    titleShown_ = title;
    Relayout();
}

void Team::SetCollapsed(bool collapsed) {
    collapsed_ = collapsed;
    // The new size is in place before the parent hears of it, so the parent can arrange its teams
    // by the panel's current width.
    Relayout();
    if (panel_ && panel_->parent) {
        GlyphMessage m = MakeMessage(kTeamLayoutMessage, 0, GlyphArg(panel_));
        Glyph::SendMessage(panel_->parent, &m);
    }
}

void Team::SetLeaderByUID(const UID& uid) {
    // An id not in this team leaves the previous leader in place.
    if (TeamMember* m = FindMemberByUID(uid))
        leader_ = m;
}

void Team::HighlightTitle() {
    highlighted_ = true;
    if (titleLabel_)
        WindowService::ApplyTextColor(titleLabel_, 34);
}

void Team::ResetTitleColour() {
    highlighted_ = false;
    if (titleLabel_)
        WindowService::ApplyTextColor(titleLabel_, 33);
}

// Has to follow any change to the member list, the title or the folded state. Open, the members
// are stacked in list order under the title; folded, only a strip 20 pixels wide remains.
void Team::Relayout() {
    if (!panel_)
        return;
    const int32_t titleHeight = titleShown_ ? kTitleHeight : 0;
    const int32_t reservedHeight = int32_t(reserved_) * TeamMember::kHeight;
    if (!collapsed_) {
        if (titleLabel_) {
            Glyph::Show(titleLabel_, titleShown_ ? 1 : 0);
            Glyph::Resize(titleLabel_, kTitleWidth, titleHeight);
        }
        int32_t y = 0;
        for (TeamMember* m : members_) {
            // A member without a panel takes no room, so the rows below it close up.
            if (Glyph* p = m->Panel()) {
                Glyph::Show(p, 1);
                Glyph::Move(p, 0, y);
                y += TeamMember::kHeight;
            }
        }
        if (container_) {
            Glyph::Show(container_, 1);
            Glyph::Move(container_, 0, titleHeight);
            Glyph::Resize(container_, kTitleWidth, std::max(y, 1));
        }
        Glyph::Resize(panel_, kTitleWidth, titleHeight + reservedHeight);
    } else {
        for (TeamMember* m : members_)
            if (Glyph* p = m->Panel())
                Glyph::Show(p, 0);
        if (container_)
            Glyph::Show(container_, 0);
        if (titleLabel_)
            Glyph::Resize(titleLabel_, kStripWidth, reservedHeight + kTitleHeight);
        // Folded, the height includes the title's 20 pixels even when no title is shown.
        Glyph::Resize(panel_, kStripWidth, reservedHeight + kTitleHeight);
    }
}

void Team::PaintAfter() {
    // Without a title nothing is painted here, the drop highlight included.
    if (!panel_ || !titleShown_)
        return;
    const int32_t h = collapsed_ ? panel_->height : kTitleHeight;
    const int32_t w = collapsed_ ? kStripWidth : kTitleWidth;
    // The flash is shown and counted down only while the team is folded. If it is opened midway,
    // the time spent open is taken off in one step at the next folded paint.
    if (collapsed_ && flash_ > 0) {
        V3D_FillRect(panel_->absX, panel_->absY, w, h, 200, 0, 0, int32_t(flash_ * 255));
        StepFlash(&flash_, &lastPaint_);
    } else if (members_.empty()) {
        V3D_FillRect(panel_->absX, panel_->absY, w, h, 100, 100, 100, 80);
    } else {
        V3D_FillRect(panel_->absX, panel_->absY, w, h, 255, 255, 70, 80);
    }
    if (dropHighlight_)
        V3D_DrawRect(panel_->absX, panel_->absY, panel_->width, panel_->height, 0, 20, 255, 255);
}

int32_t Team::OnEvent(Glyph* glyph, GlyphMessage* m) {
    switch (m->code) {
        case GM_PAINT_AFTER: {
            const int32_t r = GlyphClass::CallHandler(glyph->classId, glyph, m);
            PaintAfter();
            return r;
        }
        case GM_DOUBLE_CLICK:
        case GM_BUTTON_DOWN: {
            // A click on the title toggles the team open or closed (the raid window's teams show a title).
            const int32_t x = int32_t(m->args[0]), y = int32_t(m->args[1]);
            // The area that reacts is the title row when open and the whole strip when folded.
            // With absY at 100, an open team reacts to y below 120.
            const int32_t titleBottom = panel_->absY + (collapsed_ ? panel_->height : kTitleHeight);
            // Only a double click with button 1 toggles, and it is used up here; a single press
            // goes on to the class handler.
            if (m->code == GM_DOUBLE_CLICK && titleShown_ && m->args[kMessageButtonArg] == 1 && y < titleBottom &&
                x >= panel_->absX) {
                SetCollapsed(!collapsed_);
                return 1;
            }
            break;
        }
        default:
            break;
    }
    return GlyphClass::CallHandler(glyph->classId, glyph, m);
}

// ---- Binding on the world's characters --------------------------------------------------------------------------

void BindPendingMember(Actor* character, bool playerInGroup) {
    // Returns before the lookup for a null character, a player outside a group, or a UID in the
    // range excluded by kNpcHighWord.
    if (!character || !playerInGroup || character->uid.high >= kNpcHighWord)
        return;
    PendingMemberMap& pending = PendingMemberMap::Instance();
    // BindActor removes the entry from the map, so a second call for the same character finds
    // nothing and changes nothing.
    if (TeamMember* m = pending.Find(character->uid))
        m->BindActor(character);
}
