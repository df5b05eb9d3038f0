// The chat links wired into the actors' chat balloons and the item tooltip: a click on a link in a chat line opens
// the item's tooltip at the pointer, as a window of its own, once the item detail cache knows the item (asking the
// server first when it does not).
#include "app/chat_links_wiring.h"

#include "game/entities/actor_links.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "platform/window/main_window.h"
#include "ui/chat/chat_links.h"
#include "ui/chat/chat_manager.h"
#include "ui/chat/chat_services.h"
#include "ui/chat/chat_window.h"
#include "ui/item_windows.h"
#include "ui/items/item_details.h"
#include "ui/items/item_tooltip_wnd.h"
#include "ui/items/item_slot.h"
#include "ui/items/item_record.h"
#include "ui/items/tooltip_lines.h"
#include "ui/ui_manager.h"

namespace {

// Shows the tooltip of loaded details at the pointer; the player closes it.
void ShowLinkTooltip(const ItemDetails& details) {
    ItemTooltipInfo info;
    // The local player as crafter: no crafter line.
    info.crafter = ChatCall::PlayerUid();
    if (ItemSlotServicesTable().tooltipSources)
        ItemSlotServicesTable().tooltipSources(&ItemTooltipWnd::Sources());
    auto* window = new ItemTooltipWnd(details, info, nullptr, nullptr);
    if (!window->glyph) {
        delete window;
        return;
    }
    window->Pin(nullptr);
    int x = 0, y = 0;
    wnd::GetCursorPosition(&x, &y);
    Glyph::MoveToScreen(window->glyph, x, y);
    window->Show(true, true);
}

// The one link whose details were asked for: shown when they arrive; a later click replaces it.
class PendingLinkTooltip final : public ItemDetailListener {
public:
    bool OnItemDetails(const ItemDetailNotice* notice) override {
        if (!pending || !notice || notice->kind != 0 || notice->itemId != baseItemId)
            return false;
        pending = false;
        ItemDetails* details = ItemDetailCache::Instance()->FindOrRequest(baseItemId, modelId);
        if (details && details->loaded)
            ShowLinkTooltip(*details);
        return false;
    }
    bool pending = false;
    int32_t baseItemId = 0;
    int32_t modelId = 0;
};

PendingLinkTooltip& Pending() {
    // Kept until the program ends (it stays in the listener set).
    static PendingLinkTooltip* pending = new PendingLinkTooltip;
    return *pending;
}

void OpenItemLink(int32_t baseItemId, int32_t modelId) {
    PendingLinkTooltip& pending = Pending();
    ItemDetails* details = ItemDetailCache::Instance()->FindOrRequest(baseItemId, modelId);
    if (details && details->loaded) {
        pending.pending = false;
        ShowLinkTooltip(*details);
        return;
    }
    pending.pending = true;
    pending.baseItemId = baseItemId;
    pending.modelId = modelId;
}

// The cached details' name, once loaded (asked for when missing); null before.
const char* DetailName(int32_t baseItemId, int32_t modelId) {
    ItemDetails* details = ItemDetailCache::Instance()->FindOrRequest(baseItemId, modelId);
    return details && details->loaded ? details->name : nullptr;
}

// A Ctrl-click on an item slot: its link into the active chat window's input (the main window without one). The
// name is the record's, else the cached details' (which must be loaded).
bool InsertChatLink(const ItemRecord& record) {
    UIMgr* ui = TheUIMgr();
    auto* chat = ui ? dynamic_cast<ChatMgr*>(ui->ChatManager()) : nullptr;
    ChatWnd* window = chat ? (chat->currentWindow ? chat->currentWindow : chat->MainWindowIfAny()) : nullptr;
    if (!window)
        return false;
    const char* name = record.name[0] ? record.name : DetailName(record.baseId, record.modelId);
    return name && window->InsertItemLink(name, record.baseId, record.modelId);
}

}  // namespace

void RegisterChatLinksWiring() {
    ItemWindows().insertChatLink = InsertChatLink;
    ActorLink().decodeChatItemLink = DecodeChatItemLink;
    ChatLinks().openItemLink = OpenItemLink;
    ChatLinks().itemDetailName = DetailName;
}
