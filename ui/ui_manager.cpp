// UIMgr: construction, the global pointer and the entry points whose windows are not built yet.
#include "ui/ui_manager.h"

#include "game/entities/game_world.h"

namespace {
UIMgr* g_uiMgr = nullptr;
}  // namespace

UIMgr* TheUIMgr() {
    return g_uiMgr;
}

void SetTheUIMgr(UIMgr* ui) {
    g_uiMgr = ui;
}

UIMgr::UIMgr() : world(TheGameWorld()) {}

UIMgr::~UIMgr() = default;

bool UIMgr::BuildUI() {
    return false;
}

GameWindow* UIMgr::CreateOnDemand(UiWin which, const char*) {
    return Window(which);
}

// The item records are not built yet: every item entry point finds no record to hand over.
ItemRecord* UIMgr::SetPackItem(const UID&, int32_t, uint32_t, const char*, int32_t) {
    return nullptr;
}
ItemRecord* UIMgr::GetPackSlot(int32_t) {
    return nullptr;
}
void UIMgr::SetMerchantItem(int32_t, const UID&, uint32_t, const char*, int32_t, int32_t, int32_t, int32_t, bool) {}
void UIMgr::RemoveMerchantItem(int32_t, bool) {}
void UIMgr::SetCorpseItem(int32_t, const UID&, uint32_t, const char*, int32_t) {}
void UIMgr::RemoveCorpseItem(int32_t) {}
ItemRecord* UIMgr::SetVaultItem(int32_t, const UID&, uint32_t, const char*, int32_t) {
    return nullptr;
}
void UIMgr::UpdateVaultSlot(int32_t, int32_t) {}
GameWindow* UIMgr::GetCompanionWnd(bool pet) const {
    return Window(pet ? UiWin::kPet : UiWin::kMount);
}
ItemRecord* UIMgr::SetCompanionBagItem(int32_t, const UID&, uint32_t, const char*, int32_t, bool) {
    return nullptr;
}
ItemRecord* UIMgr::TakeCompanionBagItem(int32_t, bool) {
    return nullptr;
}
void UIMgr::SwapCompanionBagSlots(int32_t, int32_t, bool) {}
ItemRecord* UIMgr::GetCompanionBagSlot(int32_t, bool) {
    return nullptr;
}
void UIMgr::ClearCompanionBagSlot(int32_t, bool) {}
void UIMgr::CancelCompanionBagSplit(bool) {}
void UIMgr::SetTradeItem(int32_t, const UID&, uint32_t, const char*, int32_t) {}
void UIMgr::RemoveTradeItem(int32_t) {}
