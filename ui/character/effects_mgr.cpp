// The effects manager: effect definitions and their getters, slot names, tooltip lines and effect offers.
#include "ui/character/effects_mgr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/ini_file.h"
#include "core/log.h"

namespace {

constexpr const char* kSlotNamesFile = "effectsslots.ini";
constexpr size_t kNameChars = 127;

}  // namespace

EffectsMgr::~EffectsMgr() {
    // At exit the interface (and with it every dialog) is already gone: the offers are dropped without touching their
    // dialogs.
    for (auto& offer : offers_)
        offer->dialog = nullptr;
    offers_.clear();
}

EffectsMgrLinks& EffectsMgr::Links() {
    // Built on first use and shared by all callers; the result is a reference, so start-up code
    // fills the entries in place.
    static EffectsMgrLinks links;
    return links;
}

double EffectsMgr::Now() const {
    // With no clock linked the time stays 0, so an offer whose expiry is zero or more never runs
    // out in UpdateOffers.
    return Links().now ? Links().now() : 0.0;
}

// ---- Slot names ---------------------------------------------------------------------------------------------------

bool EffectsMgr::LoadSlotNames() {
    IniFile ini;
    if (!ini.Load(kSlotNamesFile))
        return false;
    // Names are added to those already held, and a repeated number takes the later name. A key
    // that does not start with a number is read as slot 0.
    for (IniEntry* e = ini.GetFirstEntry(); e; e = reinterpret_cast<IniEntry*>(e->link.next)) {
        // Only keys inside a named section count; the section's name itself carries nothing.
        if (e->section && e->section[0] && e->value)
            slotNames_[int32_t(std::strtol(e->key, nullptr, 10))] = e->value;
    }
    return true;
}

void EffectsMgr::ReadSlotNames(char* text) {
    IniFile ini;
    ini.LoadFromText(text);
    // Works as LoadSlotNames does, on text already in memory. The values are copied into the map,
    // so nothing refers to the text afterwards.
    for (IniEntry* e = ini.GetFirstEntry(); e; e = reinterpret_cast<IniEntry*>(e->link.next)) {
        if (e->section && e->section[0] && e->value)
            slotNames_[int32_t(std::strtol(e->key, nullptr, 10))] = e->value;
    }
}

// ---- Definitions --------------------------------------------------------------------------------------------------

void EffectsMgr::DefineEffect(int32_t id, int32_t icon, uint32_t flags, const char* name, const char* description,
                              int32_t level, uint32_t blockSlotBitField, double duration) {
    auto record = std::make_unique<CharacterEffectRecord>();
    record->id = id;
    record->name = name ? name : "";
    record->description = description ? description : "";
    record->duration = duration;
    record->icon = icon;
    record->flags = flags;
    record->level = level;
    record->blockSlotBitField = blockSlotBitField;
    // The old record goes: the one-entry cache must not keep pointing at it.
    lastFound_ = nullptr;
    // Assigning over an existing id destroys the old record, so any record pointer or name text
    // obtained for that id earlier is dead after this call.
    effects_[id] = std::move(record);
}

void EffectsMgr::RemoveEffect(int32_t id) {
    // Reset whichever effect is cached; the next FindEffect simply fills it again. Without this,
    // removing the cached effect would leave FindEffect reading freed memory.
    lastFound_ = nullptr;
    effects_.erase(id);
}

void EffectsMgr::Clear() {
    lastFound_ = nullptr;
    effects_.clear();
    slotNames_.clear();
}

const CharacterEffectRecord* EffectsMgr::FindEffect(int32_t id) {
    // Windows tend to ask several things about one effect in a row, and the cache answers the
    // repeats without a map search. Misses are not cached. The pointer returned stays valid until
    // that id is redefined or removed, or Clear is called.
    if (lastFound_ && lastFound_->id == id)
        return lastFound_;
    auto it = effects_.find(id);
    if (it == effects_.end())
        return nullptr;
    lastFound_ = it->second.get();
    return lastFound_;
}

const char* EffectsMgr::GetEffectName(int32_t id) {
    // The text returned belongs to the record, so a caller that keeps it beyond a redefinition or
    // removal of the effect must copy it.
    const CharacterEffectRecord* e = FindEffect(id);
    return e ? e->name.c_str() : "";
}

const char* EffectsMgr::GetEffectDescription(int32_t id) {
    const CharacterEffectRecord* e = FindEffect(id);
    return e ? e->description.c_str() : "";
}

int32_t EffectsMgr::GetEffectIcon(int32_t id) {
    const CharacterEffectRecord* e = FindEffect(id);
    return e ? e->icon : 0;
}

uint32_t EffectsMgr::GetEffectFlags(int32_t id) {
    const CharacterEffectRecord* e = FindEffect(id);
    return e ? e->flags : 0;
}

int32_t EffectsMgr::GetEffectLevel(int32_t id) {
    const CharacterEffectRecord* e = FindEffect(id);
    return e ? e->level : 0;
}

double EffectsMgr::GetEffectDuration(int32_t id) {
    const CharacterEffectRecord* e = FindEffect(id);
    return e ? e->duration : 0.0;
}

int32_t EffectsMgr::BlockSlotOf(uint32_t blockSlotBitField) {
    // Bits outside 8 to 23 are ignored: 0x00000300 has bits 8 and 9 set and gives 8, while
    // 0x01000001 gives -1. The result is the bit number itself, which is also the key used in
    // slotNames_.
    for (int32_t bit = 8; bit <= 23; ++bit) {
        if (blockSlotBitField & (1u << bit))
            return bit;
    }
    return -1;
}

int32_t EffectsMgr::GetBlockSlot(int32_t id) {
    const CharacterEffectRecord* e = FindEffect(id);
    return e ? BlockSlotOf(e->blockSlotBitField) : -1;
}

const char* EffectsMgr::GetBlockSlotName(int32_t id) {
    const int32_t slot = GetBlockSlot(id);
    // An effect without a slot skips the search and takes the same path as a slot without a name,
    // so both end as an empty string.
    auto it = slot < 0 ? slotNames_.end() : slotNames_.find(slot);
    return it == slotNames_.end() ? "" : it->second.c_str();
}

void EffectsMgr::AppendTooltip(int32_t id, std::string* text) {
    const CharacterEffectRecord* e = FindEffect(id);
    if (!e || !text)
        return;
    // Level 0 counts as having no level and adds no line. The longest line, with an 11-character
    // number, needs 27 bytes including the terminator and fits the buffer.
    if (e->level != 0) {
        char line[40];
        std::snprintf(line, sizeof line, "\nEffect Level: %d", e->level);
        *text += line;
    }
    const char* slot = GetBlockSlotName(id);
    if (slot[0]) {
        *text += "\nEffect Slot: ";
        *text += slot;
    }
}

// ---- Offers -------------------------------------------------------------------------------------------------------

int32_t EffectsMgr::RemainingSeconds(double expiry, double now) {
    // Rounded up, with 0.01 added before the truncation so that a whole number is never cut to the one below.
    const double up = std::ceil(expiry - now) + 0.01;
    // A far-off or nonsensical expiry from the server must not overflow the count.
    if (!(up > -2147483648.0))
        return 0;
    // Only the upper end is left to limit, since the test above has already turned a NaN or a
    // hugely negative value into 0. Converting an out-of-range double to int32_t would be
    // undefined.
    return int32_t(std::min(up, 2147483647.0));
}

std::string EffectsMgr::OfferText(const EffectOffer& offer) {
    // An undefined effect and one defined with an empty name both give an empty string here, so
    // either is offered as "an effect".
    const char* effect = GetEffectName(offer.effectId);
    if (!effect[0])
        effect = "an effect";
    const int32_t r = RemainingSeconds(offer.expiry, Now());
    char text[512];
    std::snprintf(text, sizeof text, "%s used %s on you.\nThis effect will expire in %d second%s.", offer.casterName,
                  effect, r, r > 1 ? "s" : "");
    return text;
}

void EffectsMgr::OfferEffect(const UID& caster, int32_t effectId, const char* casterName, double expiry) {
    // The dialog is given this record's address and hands it back with the answer. Each offer
    // therefore has its own allocation, so its address survives the vector growing or shifting.
    auto offer = std::make_unique<EffectOffer>();
    offer->effectId = effectId;
    offer->caster = caster;
    offer->expiry = expiry;
    // The precision stops the copy after 127 bytes, leaving room for the terminator; a null name
    // becomes empty.
    std::snprintf(offer->casterName, sizeof offer->casterName, "%.*s", int(kNameChars), casterName ? casterName : "");
    // The text needs effectId, casterName and expiry, so these are filled in first. If no dialog
    // can be made the offer is still listed, and leaves when it expires.
    if (Links().openOfferDialog)
        offer->dialog = Links().openOfferDialog(OfferText(*offer).c_str(), offer.get());
    offers_.push_back(std::move(offer));
}

void EffectsMgr::AnswerOffer(EffectOffer* offer, bool accepted) {
    // The pointer is only compared with the listed offers until a match is found, so one whose
    // offer is already gone is never dereferenced.
    auto it = std::find_if(offers_.begin(), offers_.end(), [&](const auto& o) { return o.get() == offer; });
    if (it == offers_.end())
        return;
    LogPrintf(8, "Effect offer answer: effect=%d, accepted=%d", offer->effectId, accepted ? 1 : 0);
    // Sent before the erase, because the erase frees the offer and the caster is passed by
    // reference into it.
    if (Links().sendOfferAnswer)
        Links().sendOfferAnswer(offer->effectId, offer->caster, accepted);
    offers_.erase(it);
}

void EffectsMgr::OnOfferDialog(EffectOffer* offer, uint32_t button) {
    // The lookup comes before the write to offer->dialog below, since a late answer can carry the
    // address of an offer already freed.
    auto it = std::find_if(offers_.begin(), offers_.end(), [&](const auto& o) { return o.get() == offer; });
    if (it == offers_.end())
        return;
    // The box frees itself after its answer: forget it first.
    offer->dialog = nullptr;
    AnswerOffer(offer, button == kAcceptButton);
}

void EffectsMgr::UpdateOffers() {
    const double now = Now();
    // The index moves on only when an offer is kept: an erase shifts the next one into position i,
    // and stepping as well would skip it.
    for (size_t i = 0; i < offers_.size();) {
        EffectOffer* offer = offers_[i].get();
        // The comparison is strict, so an offer whose expiry equals the current time lasts until a
        // later update.
        if (offer->expiry < now) {
            // Closed before the record goes, so a late click on the box finds nothing to answer.
            Glyph* dialog = offer->dialog;
            offer->dialog = nullptr;
            offers_.erase(offers_.begin() + ptrdiff_t(i));
            if (dialog && Links().freeOfferDialog)
                Links().freeOfferDialog(dialog);
            continue;
        }
        if (offer->dialog && Links().setOfferDialogText)
            Links().setOfferDialogText(offer->dialog, OfferText(*offer).c_str());
        ++i;
    }
}

void EffectsMgr::ClearOffers() {
    std::vector<std::unique_ptr<EffectOffer>> gone;
    // The list is emptied before any dialog is freed, so an answer arriving while a box closes
    // finds no offer and sends nothing. The records themselves live on in the local vector until
    // the function returns.
    gone.swap(offers_);
    for (auto& offer : gone) {
        if (offer->dialog && Links().freeOfferDialog)
            Links().freeOfferDialog(offer->dialog);
        offer->dialog = nullptr;
    }
}
