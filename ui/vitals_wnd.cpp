// The vitals panel: its controls laid out from the skin's "Vitals" section, the attribute updates it shows and passes
// on, the pulsing unspent-points button, the mail, voice and substatus indicators, and its scale.
#include "ui/vitals_wnd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/link_table.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/tooltips.h"
#include "gui/windows/window_services.h"
#include "render/matlib.h"
#include "ui/definitions.h"
#include "ui/local_player.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/window_skins.h"

namespace {

// Shared by the panel and the code that fills it. The entries start null, and the calls through
// them below test for null first, so a link that has not been set drops its update without
// stopping the others.
VitalsLinkTable g_links;

// The names follow the field order of VitalsLinkTable, because linktable::Missing gets the table
// and this list with no other mapping between them. An entry added, removed or moved in one must
// change the same way in the other.
const char* const kLinkNames[] = {
    "VitalsLinks.missionTrackerLevel", "VitalsLinks.gearInfoLevel",
    "VitalsLinks.attributesLevel",     "VitalsLinks.augmentationLevel",
    "VitalsLinks.gearInfoField",       "VitalsLinks.attributesAttribute",
    "VitalsLinks.factionAttribute",    "VitalsLinks.openMailbox",
    "VitalsLinks.openMailWindow",      "VitalsLinks.newMail",
    "VitalsLinks.showMailNotice",      "VitalsLinks.openAttributesWindow",
    "VitalsLinks.substatus",
};

constexpr char kSection[] = "Vitals";
constexpr char kBackground[] = "vitals_bkgd";
constexpr int32_t kFrameStyle = 512;  // frameless
// Unscaled pixels taken off the width of a bar's picture to get the width of its number string.
constexpr int32_t kNumberNarrower = 40;
constexpr int32_t kTextWidth = 40, kTextHeight = 24;
constexpr int32_t kNameWidth = 120, kNameHeight = 14;
constexpr uint32_t kPassClicks = 0x4000;
constexpr uint32_t kSpeaking = 0x18;
// Each scale level away from 2 changes the size by this share: level 1 gives 0.9225, level 2 gives
// 1.0 and level 3 gives 1.0775.
constexpr float kScaleStep = 0.0775f;

// Attributes.
constexpr int32_t kStamina = 12, kHealth = 13, kGamma = 14;
constexpr int32_t kProgress = 15, kUnspentPoints = 18, kTotalPoints = 19, kOverflow = 22, kFaction = 23;
constexpr int32_t kMaxHealth = 10, kLevelAttribute = 31, kGearField3 = 207, kThreshold = 213;
constexpr int32_t kFactionFirst = 128, kFactionLast = 133;
// Stands in for the experience threshold while neither the update nor the player supplies one, so
// the dials have a divisor other than zero.
constexpr int32_t kDefaultThreshold = 10000;

// Palette entries: the name with the player's flag 0x80 and without it; the level notice; the gained points.
constexpr int32_t kNameFlagged = 104, kNameNormal = 73, kLevelNoticeColour = 245, kGainColour = 104;
constexpr uint32_t kNameFlag = 0x80;
constexpr int32_t kGainAlpha = 160;
constexpr int32_t kLowHealthSound = 41;

// The pulse: label alpha |sin(t / 600)|, ending after 9 s at a faint moment.
constexpr float kPulsePeriod = 600.0f, kPulseMinimum = 9000.0f;
// Out of 255. Ending the pulse while the label is nearly invisible hides the jump from the gained
// points back to the total.
constexpr int32_t kPulseEndAlpha = 20;

enum class Kind { kPicture, kString, kButton };

// The sixteen controls: id, class, what they show, the skin key prefix and the picture that sizes them.
struct ControlRow {
    int32_t id;
    Kind kind;
    const char* picture;  // a Picture's bitmap, a Button's picture base
    const char* text;     // a String's or Button's text
    const char* tooltip;
    const char* prefix;
    const char* sizePicture;  // null: the text sizes
    // True for the bar numbers, which take the bar picture's height but a width reduced by
    // kNumberNarrower.
    bool number;
    // Hidden right after creation, until an update method shows the control.
    bool hidden;
};

// The rows drive both creation and every later layout, so a new control needs its id, class and
// skin keys here and nowhere else. The two mail buttons share the MAIL keys and so lie on the same
// spot, and SetNewMail shows one while hiding the other. The gamma controls read their positions
// from keys named ENERGY.
constexpr ControlRow kControls[] = {
    {VitalsWnd::kHealthBar, Kind::kPicture, "vitals_health", nullptr, "Health:", "HEALTH", "vitals_health", false,
     false},
    {VitalsWnd::kHealthNumber, Kind::kString, nullptr, "0/0", nullptr, "NUM_HEALTH", "vitals_health", true, false},
    {VitalsWnd::kStaminaBar, Kind::kPicture, "vitals_stamina", nullptr, "Stamina:", "STAMINA", "vitals_stamina", false,
     false},
    {VitalsWnd::kStaminaNumber, Kind::kString, nullptr, "0/0", nullptr, "NUM_STAMINA", "vitals_stamina", true, false},
    {VitalsWnd::kGammaBar, Kind::kPicture, "vitals_gamma", nullptr, "Gamma:", "ENERGY", "vitals_gamma", false, false},
    {VitalsWnd::kGammaNumber, Kind::kString, nullptr, "0/0", nullptr, "NUM_ENERGY", "vitals_gamma", true, false},
    {VitalsWnd::kSubLevelDial, Kind::kPicture, "vitals_exp", nullptr, "Next Level:", "EXP_SUBLEVEL", "vitals_exp",
     false, false},
    {VitalsWnd::kLevelDial, Kind::kPicture, "vitals_exp_fill", nullptr, "Next Level:", "EXP_LEVEL", "vitals_exp_fill",
     false, false},
    {VitalsWnd::kName, Kind::kString, nullptr, nullptr, nullptr, "NAME", nullptr, false, false},
    {VitalsWnd::kLevel, Kind::kString, nullptr, "0", nullptr, "LEVEL", nullptr, false, false},
    {VitalsWnd::kVoice, Kind::kPicture, "vitals_voip", nullptr, nullptr, "VOIP", "vitals_voip", false, true},
    {VitalsWnd::kMailActive, Kind::kButton, "vitals_mailactive", nullptr, "Mail Inbox", "MAIL", "vitals_mailactive_up",
     false, true},
    {VitalsWnd::kMail, Kind::kButton, "vitals_mail", nullptr, "Mail Inbox", "MAIL", "vitals_mail_up", false, false},
    {VitalsWnd::kUnspent, Kind::kButton, "vitals_btn", "0", nullptr, "UNSPENT_AP", "vitals_btn_up", false, false},
    {VitalsWnd::kTotal, Kind::kString, nullptr, "0", nullptr, "TOTAL_AP", nullptr, false, false},
    {VitalsWnd::kSubstatus, Kind::kPicture, "vitals_substatus_1", nullptr, " ", "SUBSTATUS", "vitals_substatus_1",
     false, true},
};

// The three bars: attribute, bar and number controls, tooltip label.
struct BarRow {
    int32_t attribute;
    int32_t bar;
    int32_t number;
    const char* label;
};
constexpr BarRow kBars[] = {
    {kHealth, VitalsWnd::kHealthBar, VitalsWnd::kHealthNumber, "Health: "},
    {kStamina, VitalsWnd::kStaminaBar, VitalsWnd::kStaminaNumber, "Stamina: "},
    {kGamma, VitalsWnd::kGammaBar, VitalsWnd::kGammaNumber, "Gamma: "},
};

// Looks the bitmap up in the glyph's own skin. A null glyph, skin or name gives null, so callers
// can pass on a control that was never made.
V3DBITMAP* FindPicture(const Glyph* glyph, const char* name) {
    V3DMATLIB* skin = glyph ? Glyph::GetSkin(glyph) : nullptr;
    return skin && name ? V3D_MatLib_FindBitmap(skin, name) : nullptr;
}

// Answers 0 without a UI manager, which puts a control at the panel's corner.
int32_t SkinInt(const char* key) {
    UIMgr* ui = TheUIMgr();
    return ui ? ui->GetSkinInt(kSection, key) : 0;
}

// Rounds to the nearest pixel where a plain cast would cut off: 120 x 0.9225 = 110.7 becomes 111.
int32_t Round(float value) {
    return int32_t(std::lround(value));
}

// The colour is packed with red in the lowest byte, then green, then blue: 0x0000FF is pure red.
// Alpha travels separately because the pulse changes it alone.
void SetLabelColour(Glyph* button, uint32_t colour, int32_t alpha) {
    if (Glyph* label = Button::GetLabel(button))
        Edit::SetColor(label, int32_t(colour & 0xFF), int32_t(colour >> 8 & 0xFF), int32_t(colour >> 16 & 0xFF), alpha);
}

void SetButtonLabel(Glyph* button, const char* text) {
    if (Glyph* label = Button::GetLabel(button))
        Edit::SetText(label, text);
}

void SetString(Glyph* string, const char* text) {
    if (string)
        String::SetText(string, text);
}

void PassOnLevel(int32_t level) {
    const VitalsLinkTable& l = VitalsLinks();
    if (l.missionTrackerLevel)
        l.missionTrackerLevel(level);
    if (l.gearInfoLevel)
        l.gearInfoLevel(level);
}

// The type letter from the attribute definitions, or 0 when there are no definitions or no such
// attribute, so a comparison with 'F' then fails.
char AttributeType(int32_t attribute) {
    UIMgr* ui = TheUIMgr();
    if (!ui || !ui->attributeDefinitions)
        return 0;
    const AttributeEntry* entry = FindAttributeDefinition(ui, attribute);
    return entry ? entry->type : 0;
}

// The experience numbers of an update: one comes with it, the other two are the player's.
void ExperienceOf(const Actor* player, int32_t attribute, int32_t value, int32_t* progress, int32_t* overflow,
                  int32_t* threshold) {
    *progress = player ? player->GetAttribute(kProgress) : 0;
    *overflow = player ? player->GetAttribute(kOverflow) : 0;
    *threshold = player ? player->GetAttribute(kThreshold) : 0;
    // Anything that is neither progress nor overflow is taken as the threshold, so the caller must
    // pass one of the three experience attributes.
    if (attribute == kProgress)
        *progress = value;
    else if (attribute == kOverflow)
        *overflow = value;
    else
        *threshold = value;
}

}  // namespace

// Hands out the live table, not a copy: an entry filled in later is used from the next call on.
VitalsLinkTable& VitalsLinks() {
    return g_links;
}

void ResetVitalsLinks() {
    g_links = VitalsLinkTable{};
}

int VitalsLinksMissing(const char** names, int capacity) {
    return linktable::Missing(g_links, kLinkNames, names, capacity, 0);
}

// ---- Building and layout --------------------------------------------------------------------------------------------

Glyph* VitalsWnd::Control(int32_t id) const {
    // Searches by id on each call and gives null before the client exists or when the control
    // could not be created. The update methods rely on that null to skip their drawing.
    return client ? Glyph::FindChildById(client, id) : nullptr;
}

bool VitalsWnd::Create(VitalsWnd* w, const WindowPlacement* placement, Glyph* parent) {
    if (!w)
        return false;
    // Works on a copy, so the caller's placement keeps its own size, position and scale.
    WindowPlacement p = placement ? *placement : WindowPlacement{};
    // The panel's pictures come from the skin its own glyphs take (the game's), never the parent's: the desktop may
    // still wear the lobby's skin, which is freed once the world stands.
    V3DMATLIB* skin = GlyphClass::GetDefaultSkin();
    V3DBITMAP* background = skin ? V3D_MatLib_FindBitmap(skin, kBackground) : nullptr;
    // The size comes from the background picture whatever the placement asked for. Without the
    // picture the frame is built with zero width and height.
    p.width = background ? background->width : 0;
    p.height = background ? background->height : 0;
    p.x = std::max(p.x, 0);
    p.y = std::max(p.y, 0);
    // GWF_SCALABLE has to be set here, since SetScale returns at once without it and the controls
    // would then stay at zero size.
    if (!BuildFrame(w, parent, kWindowId, kFrameStyle | GWF_SCALABLE, &p, "Vitals") || !w->client)
        return false;
    // Fetched again through the client, so the picture drawn belongs to the skin the client really
    // uses.
    background = FindPicture(w->client, kBackground);
    Picture::SetTiled(w->client, 0);
    Picture::SetPicture(w->client, background);
    Picture::SetColor(w->client, 255, 255, 255, 255);
    w->expFill = FindPicture(w->client, "vitals_exp_fill");
    w->hoverPicture = FindPicture(w->client, "vitals_btn_hvr");
    if (UIMgr* ui = TheUIMgr())
        w->fontColour = ui->GetSkinHex() & 0xFFFFFF;

    // Controls are created at position and size zero. SetScale at the end of Create gives them
    // their real places through LayoutAll.
    for (const ControlRow& row : kControls) {
        Glyph* c = nullptr;
        switch (row.kind) {
            case Kind::kPicture:
                c = CreateControl(w->client, PictureClassId, 0, 0, 0, 0, row.id, row.picture, "none", row.tooltip);
                break;
            case Kind::kString:
                c = CreateControl(w->client, StringClassId, 0, 0, 0, 0, row.id, row.text, nullptr, nullptr);
                break;
            case Kind::kButton:
                c = CreateControl(w->client, ButtonClassId, 0, 0, 0, 0, row.id, row.text, row.picture, nullptr);
                // Buttons get their tooltip in a separate call, while pictures pass theirs
                // straight to CreateControl.
                if (c && row.tooltip)
                    CreateTooltip(row.tooltip, c, 0);
                break;
        }
        // One missing control does not fail the panel; later lookups by id give null for it and
        // are skipped.
        if (!c)
            continue;
        if (row.hidden)
            Glyph::Show(c, 0);
        if (row.id == kName) {
            // Lets a press on the name reach the panel itself, where GM_BUTTON_DOWN makes the
            // player the target.
            Glyph::SetFlag(c, kPassClicks, 1);
            const char* name = Services().playerName ? Services().playerName() : nullptr;
            String::SetText(c, name ? name : "");
        }
        if (row.id == kUnspent) {
            // Giving a button its pictures empties its label: the text goes on afterwards.
            w->unspentButton = c;
            SetButtonLabel(c, row.text);
            SetLabelColour(c, w->fontColour, 255);
        }
    }
    // Must follow the loop, because it finds the name control by its id.
    UpdateNameColour(w);
    // Shown from the start: the panel is part of the standing HUD.
    Glyph::Show(w->glyph, 1);
    // Replaced before the call because SetScale would clamp 0 to 1 and draw the panel at 0.9225,
    // whereas a placement without a scale should get level 2, the unscaled size.
    const int32_t level = p.scale < 1 ? 2 : p.scale;
    w->SetScale(level);
    return true;
}

void VitalsWnd::LayoutControl(Glyph* control, V3DBITMAP* picture, const char* keyPrefix, bool isNumber) {
    if (!control || !keyPrefix)
        return;
    char key[48];
    std::snprintf(key, sizeof key, "%s_X", keyPrefix);
    const int32_t x = SkinInt(key);
    std::snprintf(key, sizeof key, "%s_Y", keyPrefix);
    int32_t y = SkinInt(key);
    // The fallback size for controls with no sizing picture, such as the level and the total
    // points, and for those whose picture the skin lacks.
    int32_t width = kTextWidth, height = kTextHeight;
    // The name takes its width from the skin, or 120 if that is missing or not positive. Its
    // one-pixel lift is applied before scaling.
    if (std::strcmp(keyPrefix, "NAME") == 0) {
        const int32_t configured = SkinInt("NAME_WIDTH");
        width = configured > 0 ? configured : kNameWidth;
        height = kNameHeight;
        y -= 1;
    } else if (picture) {
        // A number over a bar 150 wide gets 150 - 40 = 110, which at level 3 becomes 110 x 1.0775
        // = 118.5, rounded to 119.
        width = picture->width - (isNumber ? kNumberNarrower : 0);
        height = picture->height;
    }
    // Position and size are worked out from the unscaled skin values each time, not from the
    // control's present place, so repeated scale changes do not pile up rounding errors.
    Glyph::Move(control, Round(float(x) * scaleFactor), Round(float(y) * scaleFactor));
    Glyph::Resize(control, Round(float(width) * scaleFactor), Round(float(height) * scaleFactor));
}

void VitalsWnd::LayoutAll() {
    // Picture sizes are looked up by name in the skin, not read from the controls, so a picture
    // swapped at run time, as the substatus one is, does not change the layout.
    for (const ControlRow& row : kControls) {
        Glyph* c = Control(row.id);
        LayoutControl(c, row.sizePicture ? FindPicture(client, row.sizePicture) : nullptr, row.prefix, row.number);
    }
}

void VitalsWnd::SetScale(int32_t level) {
    // A frame built without the scalable flag keeps its level, size and layout untouched.
    if (!(frameFlags & GWF_SCALABLE))
        return;
    scale = std::clamp(level, 1, 3);
    // Must be set before LayoutAll, which multiplies by it.
    scaleFactor = float(scale - 2) * kScaleStep + 1.0f;
    // Frame and client are sized from the same picture to stay equal. If the picture is missing
    // they keep their size, but the controls are still laid out.
    if (V3DBITMAP* background = FindPicture(client, kBackground)) {
        const int32_t width = Round(float(background->width) * scaleFactor);
        const int32_t height = Round(float(background->height) * scaleFactor);
        if (glyph)
            Glyph::Resize(glyph, width, height);
        if (client)
            Glyph::Resize(client, width, height);
    }
    LayoutAll();
    // Comes after the resize, since a panel that has just grown may reach past the screen edge.
    ClampToScreen(this, -1, -1, false);
}

// ---- Updates --------------------------------------------------------------------------------------------------------

void VitalsWnd::SetName(const char* text, VitalsWnd* w) {
    if (w)
        SetString(w->Control(kName), text ? text : "");
}

void VitalsWnd::UpdateNameColour(VitalsWnd* w) {
    Glyph* name = w ? w->Control(kName) : nullptr;
    if (!name)
        return;
    const Actor* player = local_player::Get();
    // Read at the moment of the call; a later change of the flag shows once this method is called
    // again.
    const bool flagged = player && (player->flags & kNameFlag);
    const uint32_t c = GetSkinPaletteColorPacked(flagged ? kNameFlagged : kNameNormal, CurrentSkinPalettes());
    String::SetColor(name, int32_t(c & 0xFF), int32_t(c >> 8 & 0xFF), int32_t(c >> 16 & 0xFF), 255);
}

void VitalsWnd::SetVoiceIndicator(uint32_t flags, VitalsWnd* w) {
    Glyph* voice = w ? w->Control(kVoice) : nullptr;
    if (!voice)
        return;
    // Either of the two bits is enough: 0x08 or 0x10 shows the picture, while 0x07 hides it.
    if (flags & kSpeaking)
        Picture::SetPicture(voice, FindPicture(voice, "vitals_voip"));
    Glyph::Show(voice, (flags & kSpeaking) ? 1 : 0);
}

void VitalsWnd::SetNewMail(const UID& from, VitalsWnd* w) {
    if (!w)
        return;
    // Kept so that event 1 can set the buttons again without asking for the mail state.
    w->mailFrom = from;
    // A default UID stands for no sender and therefore no new mail.
    const bool mail = !(from == UID{});
    if (Glyph* active = w->Control(kMailActive))
        Glyph::Show(active, mail ? 1 : 0);
    if (Glyph* plain = w->Control(kMail))
        Glyph::Show(plain, mail ? 0 : 1);
}

void VitalsWnd::UpdateSubstatus(VitalsWnd* w) {
    Glyph* picture = w ? w->Control(kSubstatus) : nullptr;
    if (!picture)
        return;
    int32_t number = 0;
    const char* grade = nullptr;
    // No link, a link answering false, and a number of zero or below all hide the picture, leaving
    // its old bitmap and tooltip in place unseen.
    if (!VitalsLinks().substatus || !VitalsLinks().substatus(&number, &grade) || number <= 0) {
        Glyph::Show(picture, 0);
        return;
    }
    char text[160];
    // The number selects the bitmap by name: 3 gives vitals_substatus_3.
    std::snprintf(text, sizeof text, "vitals_substatus_%d", number);
    Picture::SetPicture(picture, FindPicture(picture, text));
    std::snprintf(text, sizeof text, "Grade: %s", grade ? grade : "");
    SetTooltipText(picture, text);
    Glyph::Show(picture, 1);
}

void VitalsWnd::OnAppEvent(VitalsWnd* w, int32_t event) {
    if (!w)
        return;
    const VitalsLinkTable& l = VitalsLinks();
    if (event == 0) {
        UID from;
        // A false answer leaves the buttons as they are; returning to the plain envelope takes a
        // call of SetNewMail with a default UID.
        if (l.newMail && l.newMail(&from)) {
            SetNewMail(from, w);
            // The notice appears once in the life of this window object. The flag is set before
            // the call, so a notice that leads back here cannot open a second one.
            if (!w->mailNoticeShown && l.showMailNotice) {
                w->mailNoticeShown = true;
                l.showMailNotice();
            }
        }
    } else if (event == 1) {
        SetNewMail(w->mailFrom, w);
    }
}

// Updates the panel's own controls first, then routes the update to other windows. The player's
// stored attributes serve as the previous values, so this must run before the new value is stored
// on the player; otherwise the low-health crossing, the level rise and the gained points would
// compare the value with itself.
void VitalsWnd::OnAttribute(VitalsWnd* w, int32_t attribute, int32_t maximum, uint32_t rawValue) {
    if (!w)
        return;
    const int32_t value = int32_t(rawValue);
    Actor* player = local_player::Get();
    const VitalsLinkTable& l = VitalsLinks();
    char text[96];

    // 1. Bars: the picture cut to the share of its width; the number and the tooltip.
    for (const BarRow& bar : kBars) {
        if (bar.attribute != attribute)
            continue;
        Glyph* picture = w->Control(bar.bar);
        V3DBITMAP* bitmap = picture ? Picture::GetPicture(picture) : nullptr;
        // A maximum of zero skips the cut to avoid dividing by it, while the number and tooltip
        // are still written.
        if (maximum != 0 && bitmap) {
            // The product is taken in 64 bits so that a large value cannot overflow. With 45 of
            // 120 and a picture 200 wide the cut is 45 x 200 / 120 = 75; the clamp covers negative
            // values and those above the maximum.
            const int64_t cut = int64_t(value) * bitmap->width / maximum;
            Picture::SetCrop(picture, int32_t(std::clamp<int64_t>(cut, 0, bitmap->width)), bitmap->height);
        }
        std::snprintf(text, sizeof text, "%d / %d", value, maximum);
        SetString(w->Control(bar.number), text);
        char tooltip[128];
        std::snprintf(tooltip, sizeof tooltip, "%s%s", bar.label, text);
        if (picture)
            SetTooltipText(picture, tooltip);
    }

    // 2. The low-health warning, once per fall below the line and at most every 15 s.
    if (attribute == kHealth && player) {
        const int32_t known = player->GetAttribute(kMaxHealth);
        // While the player's maximum health is still zero there is no earlier share to compare
        // with, so the first update stores the maximum and gives no warning.
        if (known != 0) {
            const float now = WindowService::Now();
            const float fraction = maximum != 0 ? float(value) / float(maximum) : 1.0f;
            const float previous = float(player->GetAttribute(kHealth)) / float(known);
            // Both tests are needed to catch the crossing: falling from 0.40 to 0.25 warns, but
            // going on from 0.25 to 0.20 does not. A lastWarning of 0 means no warning has sounded
            // yet, so the gap does not apply.
            if (fraction <= kLowHealth && previous > kLowHealth &&
                (w->lastWarning == 0 || now - w->lastWarning > kWarningGapMs)) {
                std::snprintf(text, sizeof text, "event_%02d", kLowHealthSound);
                UiShellCall::PlaySound(text);
                w->lastWarning = now;
            }
        } else {
            player->SetAttribute(kMaxHealth, uint32_t(maximum), 0, nullptr);
        }
    }

    // 3. Experience dials.
    if (attribute == kProgress || attribute == kOverflow || attribute == kThreshold) {
        // An update carries one of the three numbers, yet both dials need progress and threshold
        // together, so the rest are filled in from the player.
        int32_t progress = 0, overflow = 0, threshold = 0;
        ExperienceOf(player, attribute, value, &progress, &overflow, &threshold);
        if (threshold == 0)
            threshold = kDefaultThreshold;
        // A sub-level is a tenth of the threshold. At least 1 is kept because a threshold below 10
        // would give zero and break the remainder and the division.
        const int32_t tenth = std::max(threshold / 10, 1);
        // With progress 4250 and threshold 10000 the level stands at 42 percent; a tenth is 1000,
        // the remainder 250, and the sub-level stands at 25 percent.
        const int64_t percent = int64_t(progress) * 100 / threshold;
        const int64_t subPercent = int64_t(progress % tenth) * 100 / tenth;
        // Turns percent into whole degrees: 42 gives 151, 25 gives 90 and 100 gives 360. The clamp
        // limits the dials alone, so the tooltip can read more than 100 percent.
        auto angle = [](int64_t p) { return int32_t(std::clamp<int64_t>(p, 0, 100) * 36 / 10); };
        w->levelDialAngle = angle(percent);
        w->subLevelDialAngle = angle(subPercent);
        if (Glyph* dial = w->Control(kLevelDial)) {
            // The drawn pie stops at 359 while the stored angle may be 360.
            Picture::SetPie(dial, std::min(w->levelDialAngle, 359));
            if (overflow >= 1)
                std::snprintf(text, sizeof text, "Next Level: %d%% Overflow: %d", int32_t(percent), overflow);
            else
                std::snprintf(text, sizeof text, "Next Level: %d%%", int32_t(percent));
            SetTooltipText(dial, text);
        }
        if (Glyph* dial = w->Control(kSubLevelDial)) {
            Picture::SetPie(dial, std::min(w->subLevelDialAngle, 359));
            std::snprintf(text, sizeof text, "Next Sub Level: %d%%", int32_t(subPercent));
            SetTooltipText(dial, text);
        }
    }

    // 4. The level, with its notice when it rose after the first value.
    if (attribute == kLevelAttribute) {
        PassOnLevel(value);
        std::snprintf(text, sizeof text, "%d", value);
        SetString(w->Control(kLevel), text);
        // HasAttribute tells a real rise from the first level received, which would otherwise
        // count as a rise from nothing.
        const bool rose =
            player && player->HasAttribute(kLevelAttribute) && value > player->GetAttribute(kLevelAttribute);
        UIMgr* ui = TheUIMgr();
        if (rose && ui) {
            std::snprintf(text, sizeof text, "Level achieved!\nYou are now Power Level %d", value);
            ui->ShowMessage(0, player->skeletonName == "hmf" ? 14 : 15, text, kLevelNoticeColour);
        }
        if (l.attributesLevel)
            l.attributesLevel(value);
        if (l.augmentationLevel)
            l.augmentationLevel(value);
    }

    // 5. The gear window's third information field.
    if (attribute == kGearField3 && l.gearInfoField)
        l.gearInfoField(3, value);

    // 6. Only while the attributes window exists.
    UIMgr* ui = TheUIMgr();
    // This cuts off more than the attributes window: without it the panel's own unspent and total
    // points, the faction updates and gear field 2 are skipped too.
    if (!ui || !ui->Window(UiWin::kAttributes))
        return;
    if (attribute == kUnspentPoints && w->unspentButton) {
        w->pulseStart = WindowService::Now();
        const int32_t previous = player ? player->GetAttribute(kUnspentPoints) : 0;
        // Gains count in game state 11 alone; elsewhere the difference is forced to 0 and the
        // plain total is shown. With 5 points stored and 8 arriving, newPoints is 3 and the label
        // reads +3.
        w->newPoints = UiShellCall::GameState() == 11 ? value - previous : 0;
        if (w->newPoints == 0) {
            std::snprintf(text, sizeof text, "%d", value);
            SetButtonLabel(w->unspentButton, text);
            SetLabelColour(w->unspentButton, w->fontColour, 255);
            // Zero means no pulse, and UpdatePulse returns at once on it.
            w->pulseStart = 0;
        } else {
            std::snprintf(text, sizeof text, "+%d", w->newPoints);
            SetButtonLabel(w->unspentButton, text);
            SetLabelColour(w->unspentButton, GetSkinPaletteColorPacked(kGainColour, CurrentSkinPalettes()), kGainAlpha);
        }
    } else if (attribute == kTotalPoints) {
        std::snprintf(text, sizeof text, "%d", value);
        SetString(w->Control(kTotal), text);
    }
    // With factions enabled and their window present, faction attributes go there and return, so
    // they do not also reach the attributes window.
    if (!UiShellCall::ConfigBool("Disable Faction") && ui->Window(UiWin::kFactions)) {
        if (attribute == kFaction) {
            if (l.factionAttribute)
                l.factionAttribute(attribute, maximum, rawValue);
            if (l.gearInfoField)
                l.gearInfoField(2, value);
            return;
        }
        // The number range is tested first, so the definition lookup runs just for attributes
        // outside 128 to 133.
        if ((attribute >= kFactionFirst && attribute <= kFactionLast) || AttributeType(attribute) == 'F') {
            if (l.factionAttribute)
                l.factionAttribute(attribute, maximum, rawValue);
            return;
        }
    }
    // Reached when factions are disabled or their window is absent: the gear window still gets the
    // value, and the attributes window does not.
    if (attribute == kFaction) {
        if (l.gearInfoField)
            l.gearInfoField(2, value);
        return;
    }
    // Attributes already shown above, such as health, level or unspent points, come through here
    // as well, because their steps do not return.
    if (l.attributesAttribute)
        l.attributesAttribute(attribute, maximum, rawValue);
}

// Runs once per paint and works from elapsed time, so the pulse keeps its speed at any frame rate.
void VitalsWnd::UpdatePulse(VitalsWnd* w, float now) {
    if (!w || w->pulseStart == 0 || !w->unspentButton)
        return;
    Glyph* button = w->unspentButton;
    // The pictures are swapped once at the start of a pulse, not on each frame, and pulseHovering
    // records that it has been done.
    if (!w->pulseHovering) {
        w->pulseHovering = true;
        Button::SetPictures(button, w->hoverPicture, w->hoverPicture, w->hoverPicture);
        char gain[16];
        std::snprintf(gain, sizeof gain, "+%d", w->newPoints);
        SetButtonLabel(button, gain);  // the pictures emptied it
    }
    const float elapsed = now - w->pulseStart;
    // The sine's absolute value makes one fade in and out last 600 x pi, about 1885 ms, with the
    // label near full strength around 942 ms.
    const int32_t alpha = int32_t(std::fabs(std::sin(elapsed / kPulsePeriod)) * 255.0f);
    SetLabelColour(button, w->fontColour, alpha);
    // The time alone would cut the pulse off while visible: at 9000 ms alpha is about 165. The
    // next faint moment comes near 9425 ms, and if no frame falls within it the pulse runs on to
    // the one near 11310 ms.
    if (elapsed > kPulseMinimum && alpha <= kPulseEndAlpha) {
        // The normal pictures go back before the label is written, since setting them empties it.
        Button::SetPictures(button, FindPicture(button, "vitals_btn_up"), FindPicture(button, "vitals_btn_dn"),
                            w->hoverPicture);
        const Actor* player = local_player::Get();
        char text[16];
        // Reads the player's stored points now, so the label shows the current total and not the
        // one from when the pulse began.
        std::snprintf(text, sizeof text, "%d", player ? player->GetAttribute(kUnspentPoints) : 0);
        SetButtonLabel(button, text);
        SetLabelColour(button, w->fontColour, 255);
        w->newPoints = 0;
        w->pulseStart = 0;
        w->pulseHovering = false;
    }
}

int32_t VitalsWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    switch (message) {
        case GM_PAINT_AFTER:
            // Painting drives the pulse; while the panel is not drawn, it neither fades nor ends.
            UpdatePulse(this, WindowService::Now());
            break;
        case GM_BUTTON_DOWN:
            // The name passes clicks through, so a press anywhere only makes the player the target.
            if (WorldUiLink().setTarget)
                WorldUiLink().setTarget(local_player::Get());
            break;
        case GM_CLICKED: {
            Glyph* source = args ? reinterpret_cast<Glyph*>(args[1]) : nullptr;
            // The id -1 matches no control, so a click without arguments or source falls through
            // to the base class.
            const int32_t id = source ? source->controlId : -1;
            const VitalsLinkTable& l = VitalsLinks();
            // The new-mail envelope opens the mailbox the first time; after that either envelope opens or closes
            // the mail window, as the mail key does.
            if (id == kMailActive && !mailboxOpened && l.openMailbox) {
                mailboxOpened = true;
                l.openMailbox();
            } else if (id == kMailActive || id == kMail) {
                if (l.openMailWindow)
                    l.openMailWindow();
            } else if (id == kUnspent) {
                if (l.openAttributesWindow)
                    l.openAttributesWindow();
            }
            break;
        }
        default:
            break;
    }
    // The base window gets the message in every case, including those handled above, and its
    // result is the one returned.
    return GameWindow::OnEvent(g, message, args);
}
