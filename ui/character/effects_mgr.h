// EffectsMgr: the catalogue of the effects the server defines (name, text, icon, flags, level, block slot) that
// every window showing an effect reads by id, the names of the effect slots from "effectsslots.ini", the effect
// lines of tooltips, and the effect offers: another player's effect waiting for the local player's "Accept" or
// "Reject" in a dialog with a live countdown. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/singleton.h"
#include "game/entities/uid.h"

struct Glyph;

// An effect on the player as the server defined it.
struct CharacterEffectRecord {
    int32_t id = 0;
    std::string name;
    std::string description;
    uint64_t reserved = 0;
    double duration = 0.0;  // as the server sends it; the effects window reads tenths of a second
    int32_t icon = 0;
    uint32_t flags = 0;  // bit 0 cancellable, bit 2 debuff, bit 7 changes the player's stance
    int32_t level = 0;
    uint32_t blockSlotBitField = 0;  // bits 8-23: the slot the effect occupies
};

struct EffectOffer {
    int32_t effectId = 0;
    UID caster;
    double expiry = 0.0;  // game-clock seconds
    char casterName[128] = {};
    Glyph* dialog = nullptr;  // the "Effect Offer" box, freed with the offer
};

// What the manager reaches outside its folder; filled at start-up. Null entries: the time is 0, nothing is sent
// and no dialog is made.
struct EffectsMgrLinks {
    // The game clock's time in seconds (the server's clock of expiry times).
    double (*now)() = nullptr;
    // Message 2064 back to the server.
    void (*sendOfferAnswer)(int32_t effectId, const UID& caster, bool accepted) = nullptr;
    // The confirmation box with the text and the two relabelled buttons; its answer calls
    // EffectsMgr::OnOfferDialog. Null when it cannot be made.
    Glyph* (*openOfferDialog)(const char* text, EffectOffer* offer) = nullptr;
    void (*setOfferDialogText)(Glyph* dialog, const char* text) = nullptr;
    void (*freeOfferDialog)(Glyph* dialog) = nullptr;
};

class EffectsMgr : public velmora::Singleton<EffectsMgr> {
public:
    // The buttons of the offer dialog.
    static constexpr uint32_t kAcceptButton = 4;
    static constexpr uint32_t kRejectButton = 8;

    EffectsMgr() = default;
    ~EffectsMgr() override;

    static EffectsMgrLinks& Links();

    // Reads "effectsslots.ini"; true when the file was read. A missing file leaves the names empty.
    bool LoadSlotNames();
    // The slot names of an INI text (every key of a named section: slot number -> name; later lines win).
    void ReadSlotNames(char* text);

    // Replaces any effect of the same id.
    void DefineEffect(int32_t id, int32_t icon, uint32_t flags, const char* name, const char* description,
                      int32_t level, uint32_t blockSlotBitField, double duration);
    void RemoveEffect(int32_t id);
    // Every effect and every slot name.
    void Clear();

    const CharacterEffectRecord* FindEffect(int32_t id);
    bool HasEffect(int32_t id) { return FindEffect(id) != nullptr; }
    // Empty texts and zero numbers for an effect never defined.
    const char* GetEffectName(int32_t id);
    const char* GetEffectDescription(int32_t id);
    int32_t GetEffectIcon(int32_t id);
    uint32_t GetEffectFlags(int32_t id);
    int32_t GetEffectLevel(int32_t id);
    double GetEffectDuration(int32_t id);
    bool IsFlag2Set(int32_t id) { return (GetEffectFlags(id) & 0x4) != 0; }
    bool IsDebuff(int32_t id) { return IsFlag2Set(id); }
    // The lowest set bit of bits 8-23 of the block-slot word, or -1.
    int32_t GetBlockSlot(int32_t id);
    static int32_t BlockSlotOf(uint32_t blockSlotBitField);
    // The name of the effect's slot; "" when it has none or the slot is unnamed.
    const char* GetBlockSlotName(int32_t id);
    // Appends "\nEffect Level: %d" (level not 0) and "\nEffect Slot: <name>" (a named slot).
    void AppendTooltip(int32_t id, std::string* text);

    // ---- Offers --------------------------------------------------------------------------------------------
    void OfferEffect(const UID& caster, int32_t effectId, const char* casterName, double expiry);
    // Sends the answer and frees the offer (a pointer no longer listed is ignored).
    void AnswerOffer(EffectOffer* offer, bool accepted);
    // The dialog's answer: button 4 accepts, anything else rejects. The box frees itself afterwards.
    void OnOfferDialog(EffectOffer* offer, uint32_t button);
    // Every frame: drops expired offers silently (their dialogs closed first), rewrites the others' countdown.
    void UpdateOffers();
    // Closes every dialog and drops every offer, sending nothing.
    void ClearOffers();
    // "%s used %s on you.\nThis effect will expire in %d second%s."
    std::string OfferText(const EffectOffer& offer);
    // The whole seconds left before the expiry as the dialog counts them (rounded up, 0.01 added first).
    static int32_t RemainingSeconds(double expiry, double now);
    size_t OfferCount() const { return offers_.size(); }
    EffectOffer* OfferAt(size_t i) { return i < offers_.size() ? offers_[i].get() : nullptr; }
    size_t EffectCount() const { return effects_.size(); }
    size_t SlotNameCount() const { return slotNames_.size(); }

private:
    double Now() const;

    std::map<int32_t, std::unique_ptr<CharacterEffectRecord>> effects_;
    CharacterEffectRecord* lastFound_ = nullptr;
    std::vector<std::unique_ptr<EffectOffer>> offers_;
    std::map<int32_t, std::string> slotNames_;
};
