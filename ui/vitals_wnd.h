// VitalsWnd: the "Vitals" panel at the top of the game screen: health, stamina and gamma bars with their numbers,
// the level and sub-level experience dials, the character's name, level and attribute points (a pulsing button when
// new points arrive), the voice and mail indicators and the substatus grade picture. Every attribute update of the
// local player passes through OnAttribute, which forwards it to the other character windows through VitalsLinks().
// Main thread only.
#pragma once

#include <cstdint>

#include "game/entities/uid.h"
#include "gui/windows/game_window.h"

struct V3DBITMAP;

// What the vitals panel passes on to windows built elsewhere. Their owners fill the entries at start-up; a null
// entry drops the call (a null test answers no).
struct VitalsLinkTable {
    // The player's level (attribute 31) for the mission tracker, the gear window's character information, the
    // attributes window and the augmentation window.
    void (*missionTrackerLevel)(int32_t level) = nullptr;
    void (*gearInfoLevel)(int32_t level) = nullptr;
    void (*attributesLevel)(int32_t level) = nullptr;
    void (*augmentationLevel)(int32_t level) = nullptr;
    // A field of the gear window's character information: 2 takes attribute 23, 3 attribute 207.
    void (*gearInfoField)(int32_t field, int32_t value) = nullptr;
    // An attribute update for the attributes window, and for the faction window (faction attributes).
    void (*attributesAttribute)(int32_t attribute, int32_t maximum, uint32_t value) = nullptr;
    void (*factionAttribute)(int32_t attribute, int32_t maximum, uint32_t value) = nullptr;
    // Mail: the mailbox opened the first time the new-mail indicator is clicked, with the mail manager asked for the
    // list; the mail window; the mail manager's new mail (true with its sender); the one mail notice window.
    void (*openMailbox)() = nullptr;
    void (*openMailWindow)() = nullptr;
    bool (*newMail)(UID* from) = nullptr;
    void (*showMailNotice)() = nullptr;
    // The attributes window opened by the unspent-points button.
    void (*openAttributesWindow)() = nullptr;
    // The application's substatus number and grade name; null or false: none (the picture is hidden).
    bool (*substatus)(int32_t* number, const char** gradeName) = nullptr;
};

VitalsLinkTable& VitalsLinks();
// Every entry back to null (tests).
void ResetVitalsLinks();
// The "VitalsLinks.<entry>" names still null, at most capacity of them; the count of all.
int VitalsLinksMissing(const char** names, int capacity);

class VitalsWnd : public GameWindow {
public:
    static constexpr int32_t kWindowId = 21;
    // Control ids.
    enum : int32_t {
        kHealthBar = 1,
        kHealthNumber = 2,
        kStaminaBar = 3,
        kStaminaNumber = 4,
        kGammaBar = 5,
        kGammaNumber = 6,
        kSubLevelDial = 7,
        kLevelDial = 8,
        kName = 9,
        kLevel = 10,
        kVoice = 11,
        kMailActive = 12,
        kMail = 13,
        kUnspent = 14,
        kTotal = 15,
        kSubstatus = 16,
    };
    static constexpr float kLowHealth = 0.3f;
    static constexpr float kWarningGapMs = 15000.0f;

    VitalsWnd() = default;
    ~VitalsWnd() override = default;

    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    // Slot 12: level clamped to 1..3; the panel and every control scaled by (level - 2) x 0.0775 + 1.
    void SetScale(int32_t level) override;

    // The frame at the size of "vitals_bkgd" (negative positions become 0), scalable, with its sixteen controls; a
    // placement scale below 1 becomes 2. False when no frame could be made.
    static bool Create(VitalsWnd* window, const WindowPlacement* placement, Glyph* parent);
    static void OnAttribute(VitalsWnd* window, int32_t attribute, int32_t maximum, uint32_t value);
    static void SetName(const char* text, VitalsWnd* window);
    static void UpdateNameColour(VitalsWnd* window);
    // Speaking (flags & 0x18) shows the voice picture.
    static void SetVoiceIndicator(uint32_t flags, VitalsWnd* window);
    // A non-null sender shows the new-mail button, a null one the plain mail button.
    static void SetNewMail(const UID& from, VitalsWnd* window);
    static void UpdateSubstatus(VitalsWnd* window);
    // The mail manager's events: 0 the mail state changed, 1 refresh the mail buttons.
    static void OnAppEvent(VitalsWnd* window, int32_t event);
    // The pulse of the unspent-points button at the GUI clock (each drawn frame).
    static void UpdatePulse(VitalsWnd* window, float now);

    Glyph* Control(int32_t id) const;
    float ScaleFactor() const { return scaleFactor; }

    V3DBITMAP* expFill = nullptr;
    V3DBITMAP* hoverPicture = nullptr;
    int32_t newPoints = 0;
    float lastWarning = 0;
    float pulseStart = 0;
    UID mailFrom;
    bool mailboxOpened = false;
    bool mailNoticeShown = false;
    bool pulseHovering = false;
    Glyph* unspentButton = nullptr;
    uint32_t fontColour = 0xFFFFFF;  // red lowest
    float scaleFactor = 1.0f;
    // The dials' shown angles in degrees (0..360).
    int32_t levelDialAngle = 0;
    int32_t subLevelDialAngle = 0;

private:
    void LayoutControl(Glyph* control, V3DBITMAP* picture, const char* keyPrefix, bool isNumber);
    void LayoutAll();
};
