// EffectsWnd: the untitled icon bar of the effects on the player, buffs above and debuffs below, 28 x 28 each with a
// sweep running down to the effect's expiry, a stack count from 2 on and a tooltip with the time left. A button
// release on a cancellable effect asks the server to remove it. Hidden while empty. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/windows/game_window.h"

struct Glyph;
struct WindowPlacement;

struct EffectEntry {
    int32_t id = 0;
    int32_t count = 0;
    Glyph* icon = nullptr;        // 28 x 28 Picture; its user value C is the entry
    Glyph* countLabel = nullptr;  // made the first time the count is 2 or more
    double expiry = 0.0;          // game-clock seconds
    std::string tooltip;          // the text its tooltip shows
    bool tooltipStale = false;    // a refresh passed it by while its tooltip was hidden
};

// What the window reaches outside its folder; filled at start-up. Null entries: time 0, in the world, the stance
// unchanged, nothing sent.
struct EffectsWndLinks {
    double (*now)() = nullptr;
    // The application's game state is 11 (in the world).
    bool (*inWorld)() = nullptr;
    // The player's stance set with (stance, 1, 0); may it go back to 0 (not dead, 0x100/0x200, nor stance 4).
    void (*setPlayerStance)(int32_t stance) = nullptr;
    bool (*mayResetStance)() = nullptr;
    // Message 2061: the player cancels the effect.
    void (*sendRemoveEffect)(int32_t effectId) = nullptr;
};

class EffectsWnd : public GameWindow {
public:
    static constexpr int32_t kIconSize = 28;
    static constexpr int32_t kDebuffGap = 38;
    static constexpr int32_t kStance = 133;

    EffectsWnd() = default;
    ~EffectsWnd() override;

    static EffectsWndLinks& Links();

    // Builds the hidden frame (no title, hover frame) under parent; a saved position below 0 goes to the top right.
    static bool Build(EffectsWnd* window, const WindowPlacement* placement, Glyph* parent);

    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    void SetContentAlpha(int32_t alpha) override;

    // Messages 2060 and 2062; false for an undefined effect or one without an icon.
    bool AddOrUpdate(int32_t id, int32_t count, double expiry);
    // Message 2061.
    void Remove(int32_t id);
    // Every entry and glyph gone, hidden.
    void Clear();
    void RefreshTooltips();
    void Layout();
    void UpdateTooltip(EffectEntry* entry);
    // The tooltip's text of the entry at the time.
    std::string TooltipText(const EffectEntry& entry, double now) const;
    EffectEntry* FindEntry(int32_t id);
    bool RemoveEntry(int32_t id);
    // A button release over the entry's icon: consumed; a cancellable effect is asked off (2061).
    void OnIconReleased(EffectEntry* entry);

    int32_t columns = 8;
    int32_t debuffCount = 0;
    std::vector<EffectEntry*> entries;

private:
    double Now() const;
    // TooltipText into out (its room kept from one refresh to the next).
    void ComposeTooltip(const EffectEntry& entry, double now, std::string* out) const;

    std::string scratch_;
};
