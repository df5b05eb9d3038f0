// The UI manager's own prompts and popups: the text and rename prompts over the prompt window, the window options
// popup, the split-stack popup, and the keyboard-focus tests.
#include "ui/prompts.h"

#include <strings.h>

#include <cstdio>
#include <initializer_list>
#include <iterator>

#include "core/list.h"
#include "game/entities/entity_links.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/spinner.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/game_window.h"
#include "gui/windows/window_services.h"
#include "platform/window/main_window.h"
#include "ui/prompt_wnd.h"
#include "ui/request_links.h"
#include "ui/request_local.h"
#include "ui/request_senders.h"
#include "ui/ui_manager.h"

namespace {

// Builds the small dialogs on first use, keeps them for reuse and routes their input back to the
// game. The options and split popups live in g_options and g_split, and each show call refills the
// controls before placing the popup; their OnEvent handlers turn slider, combo, button and Enter
// notifications into calls on the target window or the splitStack link. The text and rename
// prompts share one prompt window held by the UI manager, told apart by the callback set at each
// show. The focus tests start at the desktop's focused glyph, and RegisterUiRequestServices hooks
// this code into the service tables.
constexpr char kRenameMessage[] =
    "You may enter a new character name.\nIf you cancel, this will be available next time you enter.";
// Divides the two uses of a text prompt's number: values below it go out as a 16-bit trigger
// number, values from it upwards name a picture by their low 16 bits.
constexpr int32_t kPhotoNumbers = 65536;
constexpr int kVirtualKeyShift = 0x10;

// ---- Window options popup -------------------------------------------------------------------------------------

enum : int32_t {
    kFrameSlider = 1,
    kContentSlider = 2,
    kFramePercent = 3,
    kContentPercent = 4,
    kFrameLabel = 5,
    kContentLabel = 6,
    kSizeCombo = 7,
    kSizeLabel = 8,
};
// Columns are id, class, width, height, x, y and text. The class ids are held by address, so they
// are read when CreateControls runs and not when the table is initialised. ShowWindowOptionsPopup
// reads the positions again, so a changed y here also moves the control there.
const req::ControlRow kOptionControls[] = {
    {kFrameLabel, &LabelClassId, 90, 20, 10, 4, "Frame Opacity"},
    {kFrameSlider, &SliderClassId, 101, 12, 10, 24, nullptr},
    {kFramePercent, &LabelClassId, 40, 20, 96, 4, "100%"},
    {kContentLabel, &LabelClassId, 90, 20, 10, 44, "Window Opacity"},
    {kContentSlider, &SliderClassId, 101, 12, 10, 64, nullptr},
    {kContentPercent, &LabelClassId, 40, 20, 96, 44, "100%"},
    {kSizeLabel, &LabelClassId, 30, 20, 10, 89, "Size"},
    {kSizeCombo, &ComboboxClassId, 85, 20, 45, 86, nullptr},
};
constexpr int32_t kOptionsWidth = 140;
constexpr int32_t kFrameControlsHeight = 40;
constexpr const char* kSizeNames[3] = {"Small", "Medium", "Large"};

// Content heights by (no frame controls, size controls).
int32_t OptionsHeight(bool frameless, bool scalable) {
    // Dropping the frame controls takes 84 down to 44, which is kFrameControlsHeight. The scalable
    // pair, 114 and 77, differs by 37, so a layout change has to adjust these heights by hand.
    if (frameless)
        return scalable ? 77 : 44;
    return scalable ? 114 : 84;
}

// Alpha 0 to 255 becomes 0 to 100, rounded down: 255 gives 100 and 128 gives 12800 / 255 = 50.
int32_t Percent(int32_t alpha) {
    return alpha * 100 / 255;
}

void SetPercentLabel(Glyph* label, int32_t percent) {
    char text[16];
    std::snprintf(text, sizeof text, "%d%%", percent);
    Edit::SetText(label, text);
}

class OptionsPopup final : public GameWindow {
public:
    ~OptionsPopup() override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    Glyph* Control(int32_t id) const { return client ? Glyph::FindChildById(client, id) : nullptr; }
    // Not owned, and it may outlive the window it points to. OnEvent therefore searches the window
    // list for the address before it reads the serial through it.
    GameWindow* target = nullptr;
    uint64_t targetSerial = 0;  // the target's serial: another window made at its address is not it
};
// The single options popup, null until the first show and again after its destructor.
OptionsPopup* g_options = nullptr;

OptionsPopup::~OptionsPopup() {
    if (g_options == this)
        g_options = nullptr;
}

// Changes in the popup go to the window it was opened for.
int32_t OptionsPopup::OnEvent(Glyph* glyph, int32_t message, intptr_t* args) {
    // For these notifications args[1] is the notifying glyph (args[0] is the message's source word).
    const bool fromControl = args && (message == GM_SCROLL_VALUE || message == GM_SELECTION_CHANGED);
    // Other messages may carry something else in args, so the glyph is read only for the two
    // notifications known to hold one. An id of -1 matches no control below.
    Glyph* source = fromControl ? reinterpret_cast<Glyph*>(args[1]) : nullptr;
    const int32_t id = source ? source->controlId : -1;
    // The window may have gone since the popup opened: the popup then changes nothing.
    if (target && (V3D_ListFindData(target, GameWindow::WindowList(), nullptr) < 0 || target->serial != targetSerial))
        target = nullptr;
    if (target && message == GM_SCROLL_VALUE && (id == kFrameSlider || id == kContentSlider)) {
        const int32_t percent = ScrollBar::GetValue(source);
        // The reverse of Percent, also rounded down: 100 gives 255 and 50 gives 12750 / 100 = 127.
        const int32_t alpha = percent * 255 / 100;
        // The first argument picks the part to change: 1 for the frame, 2 for the content.
        target->SetAlpha(id == kFrameSlider ? 1 : 2, alpha);
        SetPercentLabel(Control(id == kFrameSlider ? kFramePercent : kContentPercent), percent);
    } else if (target && message == GM_SELECTION_CHANGED && id == kSizeCombo) {
        // args[2] is the row counted from 0 while scale levels start at 1, so the row "Medium" (1)
        // sets level 2.
        target->SetScale(int32_t(args[2]) + 1);
    }
    // The base class gets every event, including those already applied to the target.
    return GameWindow::OnEvent(glyph, message, args);
}

// Returns the popup hidden and with its controls made, or null when the frame cannot be built. The
// caller stores the pointer, so a failed build is tried again at the next show.
OptionsPopup* BuildOptionsPopup() {
    auto* popup = new OptionsPopup;
    if (!GameWindow::BuildFrameSimple(popup, UiShellCall::Desktop() ? UiShellCall::Desktop() : Desktop::GetCurrent(), 0,
                                      0, 0, 0, kOptionsWidth, 114, nullptr)) {
        delete popup;
        return nullptr;
    }
    popup->Show(false, false);
    req::CreateControls(popup->client, kOptionControls, std::size(kOptionControls));
    // The sliders work in percent; OnEvent and ShowWindowOptionsPopup convert to and from alpha.
    for (int32_t id : {kFrameSlider, kContentSlider})
        ScrollBar::SetRange(popup->Control(id), 100, 0);
    // Rows go in the order of kSizeNames because the row index is what sets the scale. A cell the
    // list refuses still belongs to this loop and is freed here.
    if (Glyph* list = Combobox::GetListBox(popup->Control(kSizeCombo)))
        for (const char* name : kSizeNames)
            if (Glyph* cell = String::CreateUniform(name); cell && !ListBox::AddRow(list, {cell}))
                Glyph::Free(cell);
    return popup;
}

// ---- Split-stack popup ----------------------------------------------------------------------------------------

enum : int32_t { kSplitSpinner = 1, kSplitOk = 2 };

class SplitPopup final : public GameWindow {
public:
    ~SplitPopup() override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    Glyph* Spinner() const { return client ? Glyph::FindChildById(client, kSplitSpinner) : nullptr; }
    Glyph* Field() const {
        // The leading :: is needed: inside this class, Spinner alone means the member function
        // above.
        SpinnerData* d = ::Spinner::Data(Spinner());
        return d ? d->field : nullptr;
    }
    void Split();
    // The record handed to splitStack. It is only compared and passed on here, never read through.
    void* item = nullptr;
};
SplitPopup* g_split = nullptr;

SplitPopup::~SplitPopup() {
    if (g_split == this)
        g_split = nullptr;
}

// Takes the quantity, hides the popup, then calls the link. Hiding comes first so that
// SplitFieldHandler, which tests visibility, does not split a second time for the same Enter.
void SplitPopup::Split() {
    const int32_t quantity = int32_t(::Spinner::GetValue(Spinner()));
    Show(false, false);
    if (UiRequestLink().splitStack)
        UiRequestLink().splitStack(item, quantity);
}

int32_t SplitPopup::OnEvent(Glyph* glyph, int32_t message, intptr_t* args) {
    const bool fromControl = args && (message == GM_SUBMIT || message == GM_CLICKED);
    Glyph* source = fromControl ? reinterpret_cast<Glyph*>(args[1]) : nullptr;  // args[0]: the source word
    // The field may hold an inner Edit that sends the submit itself, so the test below accepts
    // either glyph as the source.
    Glyph* field = Field();
    // Enter in the quantity field splits the stack; so does OK.
    if (message == GM_SUBMIT && source && field && (source == field || source == MLEdit::GetEdit(field))) {
        Split();
        return 1;
    }
    if (message == GM_CLICKED && source && source->controlId == kSplitOk) {
        Split();
        return 1;
    }
    return GameWindow::OnEvent(glyph, message, args);
}

// The quantity field's own handler: Enter typed there splits the stack. The spinner takes the typed text first (its
// class handler commits it); a commit on leaving the field (character 0) only keeps the value, as OK splits too.
int32_t SplitFieldHandler(Glyph* field, GlyphMessage* m) {
    const int32_t result = GlyphClass::CallHandler(field->classId, field, m);
    // The class handler has run by now and may already have led to a split through OnEvent; the
    // popup is then hidden and the visibility test stops a repeat. Comparing the field keeps the
    // handler to the current popup.
    if (m->code == GM_SUBMIT && m->args[1] != 0 && g_split && g_split->Field() == field &&
        GameWindow::IsVisible(g_split))
        g_split->Split();
    return result;
}

SplitPopup* BuildSplitPopup() {
    auto* popup = new SplitPopup;
    if (!GameWindow::BuildFrameSimple(popup, UiShellCall::Desktop() ? UiShellCall::Desktop() : Desktop::GetCurrent(), 0,
                                      0, 0, 0, 80, 30, nullptr)) {
        delete popup;
        return nullptr;
    }
    popup->Show(false, false);
    CreateControl(popup->client, SpinnerClassId, 35, 18, 5, 5, kSplitSpinner, nullptr, "none", nullptr);
    CreateControl(popup->client, ButtonClassId, 30, 18, 45, 5, kSplitOk, "OK", "none", nullptr);
    ::Spinner::SetIntegerMode(popup->Spinner());
    // Typed Enter is caught at the field itself, through an override that still calls the field's
    // class handler.
    if (Glyph* field = popup->Field())
        Glyph::SetHandlerOverride(field, SplitFieldHandler);
    return popup;
}

// Negative coordinates become 0 before the clamp. Callers set the popup's size first, so that the
// clamp works with the final size.
void PlaceAndShow(GameWindow* w, int32_t x, int32_t y) {
    GameWindow::ClampToScreen(w, x < 0 ? 0 : x, y < 0 ? 0 : y, true);
    w->Show(true, false);
    Glyph::BringToFront(w->glyph);
}

// Edit and MLEdit: the focus sits on an Edit; a text-entry control holds it as its inner Edit.
bool FocusIsOf(int32_t classId, bool orAncestor) {
    Glyph* desktop = Desktop::GetCurrent();
    Glyph* focus = desktop ? Desktop::GetFocus(desktop) : nullptr;
    // A negative class id matches nothing, whatever has the focus.
    if (classId < 0)
        return false;
    // Without orAncestor only the focused glyph is tested; with it the walk goes up through the
    // parents to the root.
    for (Glyph* g = focus; g; g = orAncestor ? g->parent : nullptr) {
        if (Glyph::IsOfClass(classId, g))
            return true;
        if (!orAncestor)
            break;
    }
    return false;
}

}  // namespace

void req::CreateControls(Glyph* client, const ControlRow* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const ControlRow& r = rows[i];
        CreateControl(client, *r.classId, r.width, r.height, r.x, r.y, r.id, r.text, "none", nullptr);
    }
}

// ---- Prompts ----------------------------------------------------------------------------------------------------

GameWindow* MakePromptWindow(const UiWindowRequest&) {
    Glyph* parent = UiShellCall::Desktop() ? UiShellCall::Desktop() : Desktop::GetCurrent();
    auto* w = new PromptWnd;
    // A window that could not be built is freed here, so callers get either a usable window or
    // null.
    if (!PromptWnd::Build(w, parent)) {
        delete w;
        return nullptr;
    }
    return w;
}

PromptWnd* GetPromptWnd(UIMgr* ui) {
    if (!ui)
        return nullptr;
    // The cast holds only as long as nothing but a PromptWnd is stored in this slot.
    if (auto* w = static_cast<PromptWnd*>(ui->Window(UiWin::kPromptWindow)))
        return w;
    UiWindowRequest request;
    request.ui = ui;
    auto* w = static_cast<PromptWnd*>(MakePromptWindow(request));
    // Only a built window is stored, so after a failure the next call tries again.
    if (w)
        ui->SetWindow(UiWin::kPromptWindow, w);
    return w;
}

void ShowTextPrompt(UIMgr* ui, const UID& target, int32_t number, const char* message, const char* secondLabel) {
    PromptWnd* w = GetPromptWnd(ui);
    if (!w)
        return;
    w->Show(true, true);
    PromptWnd::Setup(message, w, target, number, secondLabel, 200);
    // The window is shared with ShowRenamePrompt, so its letters-only rule, length limit and
    // callback must be set again here.
    PromptWnd::SetLettersOnly(w, false);
    PromptWnd::SetMaxLength(w, 255);
    w->callback = OnTextPromptOk;
}

void ShowRenamePrompt(UIMgr* ui) {
    PromptWnd* w = GetPromptWnd(ui);
    if (!w)
        return;
    w->Show(true, true);
    // The empty UID and 0 are placeholders: OnRenamePromptOk ignores both.
    PromptWnd::Setup(kRenameMessage, w, UID{}, 0, nullptr, 320);
    PromptWnd::SetLettersOnly(w, true);
    PromptWnd::SetMaxLength(w, 127);
    PromptWnd::RequireMinLength(w);
    PromptWnd::SetResubmitDelay(w, 3.0f);
    w->callback = OnRenamePromptOk;
}

// Returns true once a message has been handed to a sender, and false when there is no UI manager.
bool OnTextPromptOk(const UID* target, int32_t number, const char* text, const char* secondText) {
    if (!TheUIMgr())
        return false;
    if (number < kPhotoNumbers) {
        SendTriggerLockedObject(target ? *target : UID{}, uint16_t(number), 1, text ? text : "");
        return true;
    }
    char path[64];
    // Number 65543 (65536 + 7) gives photo007.jpg; %03d pads to three digits but lets larger
    // numbers grow to five, which still fits the buffer.
    std::snprintf(path, sizeof path, "screenshots\\%s%03d.jpg", "photo", number & 0xFFFF);
    SendPictureMessage(path, text, secondText);
    return true;
}

bool OnRenamePromptOk(const UID*, int32_t, const char* text, const char*) {
    // The comparison ignores case, so a name that differs from the present one only in capitals is
    // turned down and nothing is sent.
    if (!text || strcasecmp(text, req::PlayerName()) == 0)
        return false;
    SendCharUpdate(0x10, text, 0, 0, nullptr, nullptr);
    return true;
}

// ---- Popups -----------------------------------------------------------------------------------------------------

GameWindow* WindowOptionsPopup() {
    return g_options;
}
GameWindow* SplitStackPopup() {
    return g_split;
}

void DestroyUiPopups() {
    // Each destructor clears its global pointer, so a second call deletes null, which does
    // nothing, and a later show builds the popup anew.
    delete g_options;
    delete g_split;
}

void ShowWindowOptionsPopup(UIMgr*, GameWindow* window, int32_t x, int32_t y) {
    if (!window || (PlayerLink().aiming && PlayerLink().aiming()))
        return;
    if (!g_options && !(g_options = BuildOptionsPopup()))
        return;
    OptionsPopup* p = g_options;
    // Set before the controls are filled, so a scroll notification reaching OnEvent from here on
    // applies to this window and not to the one the popup served before.
    p->target = window;
    p->targetSerial = window->serial;
    const int32_t framePercent = Percent(window->frameAlpha);
    const int32_t contentPercent = Percent(window->contentAlpha);
    ScrollBar::SetValue(p->Control(kFrameSlider), framePercent);
    ScrollBar::SetValue(p->Control(kContentSlider), contentPercent);
    SetPercentLabel(p->Control(kFramePercent), framePercent);
    SetPercentLabel(p->Control(kContentPercent), contentPercent);
    // Bit 0x200 hides the frame opacity row and bit 0x2000 shows the size row.
    const bool frameless = (window->frameFlags & 0x200) != 0;
    const bool scalable = (window->frameFlags & 0x2000) != 0;
    for (int32_t id : {kFrameSlider, kFramePercent, kFrameLabel})
        Glyph::Show(p->Control(id), frameless ? 0 : 1);
    for (int32_t id : {kSizeCombo, kSizeLabel})
        Glyph::Show(p->Control(id), scalable ? 1 : 0);
    // Without the frame row the rest moves up: the content slider goes from y 64 to 24. Positions
    // come from the table and not from the controls, so repeated shows do not add up.
    const int32_t shift = frameless ? kFrameControlsHeight : 0;
    for (const req::ControlRow& c : kOptionControls)
        if (c.id != kFrameSlider && c.id != kFramePercent && c.id != kFrameLabel)
            Glyph::Move(p->Control(c.id), c.x, c.y - shift);
    if (scalable) {
        const int32_t level = window->GetScale();
        // Keeps the index inside kSizeNames: levels 1 to 3 are rows 0 to 2.
        if (level >= 1 && level <= 3) {
            Combobox::SetText(p->Control(kSizeCombo), kSizeNames[level - 1]);
            ListBox::SetRowSelectedQuiet(Combobox::GetListBox(p->Control(kSizeCombo)), level - 1, 1);
        }
    }
    Frame::SetClientSize(p->glyph, kOptionsWidth, OptionsHeight(frameless, scalable));
    PlaceAndShow(p, x, y);
}

void ShowSplitStackDialog(UIMgr*, void* itemRecord, int32_t count, int32_t x, int32_t y) {
    if (count < 2)  // the range would be 1 to 0
        return;
    if (!g_split && !(g_split = BuildSplitPopup()))
        return;
    SplitPopup* p = g_split;
    // At least one item stays behind: a stack of 10 can give 1 to 9.
    int32_t top = count - 1;
    // Up to this data version the quantity is capped at 255, so a stack of 300 offers 255 instead
    // of 299.
    if (ServerDataVersion() <= kLastByteCountVersion && top > 255)
        top = 255;
    Glyph* spinner = p->Spinner();
    ::Spinner::SetRange(spinner, 1.0f, float(top));
    // The last quantity is kept when the popup reopens for the same record and it is still below
    // the count. For another record, or with 12 left over and a stack now of 10, it goes back to
    // 1.
    if (p->item != itemRecord || ::Spinner::GetValue(spinner) >= float(count)) {
        p->item = itemRecord;
        ::Spinner::SetValue(spinner, 1.0f);
    }
    PlaceAndShow(p, x, y);
    // Focus goes to the inner Edit when there is one, so the player can type the quantity at once.
    if (Glyph* desktop = Desktop::GetCurrent())
        Desktop::SetFocus(desktop, MLEdit::GetEdit(p->Field()) ? MLEdit::GetEdit(p->Field()) : p->Field());
}

// ---- Focus tests ------------------------------------------------------------------------------------------------

bool IsEditFocused() {
    return FocusIsOf(EditClassId, false);
}

bool IsTextInputFocused() {
    // The focus normally sits on the Edit inside these controls, so the test has to look at the
    // ancestors too.
    return FocusIsOf(MLEditClassId, true) || FocusIsOf(TextBoxClassId, true);
}

void RegisterUiRequestServices() {
    Services().isTextInputFocused = [] { return IsTextInputFocused(); };
    UiRequestLink().broadcastEmoteAnimation = BroadcastEmoteAnimation;
    // GetAsyncKeyState sets the top bit of its signed 16-bit result while the key is down, which
    // makes the value negative.
    UiRequestLink().shiftHeld = [] { return wnd::GetAsyncKeyStateIfActive(kVirtualKeyShift) < 0; };
    Services().openSettingsPopup = [](GameWindow* window, int32_t x, int32_t y) {
        ShowWindowOptionsPopup(TheUIMgr(), window, x, y);
    };
}
