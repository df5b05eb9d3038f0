// The mail manager and the mail windows in the program: the manager behind the lobby's mail readers, the inbox made
// on demand by the UI manager, the mailbox object's list request, the vitals window's mail buttons and new-mail mark,
// the inbox refresh of a new-mail notice, the pack slots an attached item greys, and the mail key.
#include "app/mail_wiring.h"

#include "app/input_actions.h"
#include "app/login_hooks.h"
#include "core/list.h"
#include "game/entities/actor.h"
#include "game/entities/entity_links.h"
#include "ui/economy/mail_mgr.h"
#include "ui/economy/mail_windows.h"
#include "ui/flash_panels.h"
#include "ui/items/pack_wnd.h"
#include "ui/local_player.h"
#include "ui/prompts.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"
#include "ui/vitals_wnd.h"

namespace {

constexpr int kPlayerCashAttribute = 17;
constexpr const char* kMailNotice = "You have new mail.";
constexpr int32_t kMailNoticeColour = 245;  // the skin's notice colour, as the level notice

GameWindow* MakeInbox(const UiWindowRequest& request) {
    auto* w = new MailInboxWnd;
    if (!w->Build(UiShellCall::Desktop(), request.placement)) {
        delete w;
        return nullptr;
    }
    return w;
}

VitalsWnd* TheVitalsWnd() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<VitalsWnd*>(ui->Window(UiWin::kVitals)) : nullptr;
}

MailInboxWnd* Inbox() {
    UIMgr* ui = TheUIMgr();
    return ui ? dynamic_cast<MailInboxWnd*>(ui->Window(UiWin::kMail)) : nullptr;
}

// The vitals window follows the mail events: the mailbox's state and unread mail (0), the buttons (1).
class VitalsMailListener final : public MailListener {
public:
    bool OnMailEvent(const MailEvent& e) override {
        if (e.kind == kMailEventMailbox || e.kind == kMailEventStatus)
            VitalsWnd::OnAppEvent(TheVitalsWnd(), e.kind == kMailEventMailbox ? 0 : 1);
        return false;
    }
};

// New mail: an unread message in the mailbox, marked with its sender (the mailbox itself while the list has not
// named the sender's character).
bool UnreadMail(UID* from) {
    if (!MailMgr::Exists())
        return false;
    MailMgr* mgr = MailMgr::Instance();
    for (int32_t i = 0; i < mgr->MessageCount(); ++i) {
        const MailMessage* m = mgr->GetMessageAt(i);
        if (!m->Has(kMailRead)) {
            *from = m->sender.IsNull() ? mgr->LastMailbox() : m->sender;
            return !from->IsNull();
        }
    }
    return false;
}

void ToggleMailbox() {
    MailInboxWnd* w = Inbox();
    if (!w) {
        OpenMailboxWindow(true);
        return;
    }
    if (GameWindow::IsVisible(w)) {
        w->Show(false, true);
        return;
    }
    w->Show(true, true);
    MailMgr::Instance()->OpenMailbox(MailMgr::Instance()->LastMailbox());
}

}  // namespace

void OpenMailboxWindow(bool askForList) {
    UIMgr* ui = TheUIMgr();
    if (!ui)
        return;
    OpenMailWnd(ui);
    if (askForList)
        MailMgr::Instance()->OpenMailbox(MailMgr::Instance()->LastMailbox());
}

void RegisterMailWiring() {
    LoginHooks().mailManager = []() -> IMailManager* { return MailMgr::Instance(); };
    UiWindows().SetFactory(UiWin::kMail, MakeInbox);
    FlashPanels().refreshVisibleMailbox = [] {
        MailInboxWnd* w = Inbox();
        if (w && GameWindow::IsVisible(w))
            MailMgr::Instance()->OpenMailbox(MailMgr::Instance()->LastMailbox());
    };
    VitalsLinks().openMailbox = [] { OpenMailboxWindow(true); };
    // After the first, a click on either mail button opens or closes the inbox, as the mail key does.
    VitalsLinks().openMailWindow = ToggleMailbox;
    VitalsLinks().newMail = UnreadMail;
    // The one notice of unread mail: a line of the message window in the notices' colour.
    VitalsLinks().showMailNotice = [] {
        if (UIMgr* ui = TheUIMgr())
            ui->ShowMessage(0, 0, kMailNotice, kMailNoticeColour);
    };
    static VitalsMailListener vitalsListener;
    MailWindowLinks().playerName = [] { return PlayerLink().name ? PlayerLink().name() : ""; };
    MailWindowLinks().playerChips = [] { return uint32_t(local_player::Attribute(kPlayerCashAttribute)); };
    MailWindowLinks().packSlotItem = [](int32_t slot) -> const ItemRecord* {
        PackWnd* pack = ThePackWnd();
        return pack ? pack->GetSlotRecord(slot) : nullptr;
    };
    MailWindowLinks().setPackSlotEnabled = [](int32_t slot, bool enabled) {
        PackWnd* pack = ThePackWnd();
        if (PackSlot* s = pack ? pack->Slot(slot) : nullptr)
            s->SetEnabled(enabled, nullptr);
    };
    MailWindowLinks().playerFlags = [] { return local_player::StateFlags(); };
    MailWindowLinks().friendNames = [](void* context, void (*add)(void*, const char*)) {
        UIMgr* ui = TheUIMgr();
        for (V3DLISTNODE* node = ui && ui->friends ? ui->friends->head : nullptr; node; node = node->next)
            if (node->name)
                add(context, node->name);
    };
}

void AddMailActionHandlers(ActionHandlers& handlers) {
    handlers.ToggleMailbox = ToggleMailbox;
}
