// A screen of windows and controls driven only by input posted to the main window: the headless window backend
// hands the window messages to the input callbacks (installed here as the application installs its own), which
// queue them for the desktop; each frame drains the queue and draws on the recording device, on a stepped clock.
// A Wnd is dragged and resized, a three-column ListBox sorted, stepped and scrolled, a MenuButton's menu chosen
// from, and a confirmation box run modally. A second screen: a colour picked in the picker's field, a calendar month
// stepped and a day confirmed, a file dialog listing a temp folder merged with an archive, a 3D control drawing in
// its viewport, and a fake stream played and paused. A third: a form built from a dialog script is filled in, tabbed
// through, switched between its tab pages and closed with OK; a tree is clicked, double-clicked and arrowed
// through; a progress bar steps.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "core/archive/archive.h"
#include "core/file_layer.h"
#include "gui/widgets/button.h"
#include "gui/widgets/calendar.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/color_picker.h"
#include "gui/widgets/control_3d.h"
#include "gui/widgets/dialog.h"
#include "gui/widgets/dialog_script.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/file_dialog.h"
#include "gui/widgets/form.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/grid_view.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/menu.h"
#include "gui/widgets/menu_button.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/progress.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/stream_view.h"
#include "gui/widgets/string.h"
#include "gui/widgets/tab_panel.h"
#include "gui/widgets/tests/fake_stream.h"
#include "gui/widgets/tests/modal_script.h"
#include "gui/widgets/tests/skin_fixture.h"
#include "gui/widgets/tree_view.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/wnd.h"
#include "platform/os/files.h"
#include "platform/os/temp_dir.h"
#include "platform/window/headless/headless_window.h"
#include "platform/window/main_window.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"
#include "platform/window/window_messages.h"

namespace {

constexpr int kVkTab = 9;
constexpr int kVkDown = 40;

// ---- What the application does with the main window's input: each event goes to the desktop's queue -------------

void Push(int code, intptr_t a0, intptr_t a1, intptr_t a2 = 0, intptr_t button = 0) {
    GlyphMessage m = MakeMessage(code, 0, a0, a1, a2, 0, 0, button);
    Desktop::PostEvent(Desktop::GetCurrent(), &m);
}
// The toolkit numbers the buttons 1 left, 0 right, 2 middle.
intptr_t ToolkitButton(int button) {
    static const intptr_t kCodes[] = {1, 0, 2, 3, 4};
    return button >= 0 && button < 5 ? kCodes[button] : button;
}
void InstallInput() {
    wnd::MainWindowCallbacks& cb = wnd::MainWindow().callbacks;
    cb.buttonDown = [](int b, int x, int y) { Push(GM_BUTTON_DOWN, x, y, 0, ToolkitButton(b)); };
    cb.buttonUp = [](int b, int x, int y) { Push(GM_BUTTON_UP, x, y, 0, ToolkitButton(b)); };
    cb.doubleClick = [](int b, int x, int y) { Push(GM_DOUBLE_CLICK, x, y, 0, ToolkitButton(b)); };
    cb.mouseMove = [](int, int x, int y) { Push(GM_POINTER_MOVE, x, y); };
    cb.wheel = [](int keys, int x, int y, int delta) { Push(GM_WHEEL, x, y, delta, keys); };
    cb.doubleClick = [](int b, int x, int y) { Push(GM_DOUBLE_CLICK, x, y, 0, ToolkitButton(b)); };
    cb.keyDown = [](int vk, int) { Push(GM_KEY_DOWN, vk, 0); };
    cb.character = [](int, int c) { Push(GM_CHARACTER, 0, c); };
}

using wtest::AppDesktopHandler;
using wtest::AskedCursors;

using wtest::g_confirmed;
using wtest::ModalScript;
using wtest::OnConfirm;

// The frame function of the modal run: one scripted step of posted input per frame, then the frame itself.
ModalScript g_script;
void ScriptedFrameTick(int) {
    if (g_script.frames < g_script.steps.size())
        g_script.steps[g_script.frames]();
    ++g_script.frames;
    Desktop::ProcessEvents();
    Desktop::Draw();
    // A run that never ends fails the test instead of hanging it.
    if (g_script.frames > 50 && g_script.dialog) {
        ADD_FAILURE() << "the modal run did not end";
        Dialog::Data(g_script.dialog)->runState = 0;
    }
}

class WidgetsScreenTest : public wtest::SkinTest {
protected:
    void SetUp() override {
        wtest::SkinTest::SetUp();
        DrainPlatformQueue();
        window_ = wtest::OpenHeadlessMainWindow(800, 600);
        ASSERT_NE(window_, nullptr);
        InstallInput();
        AskedCursors().clear();
        g_confirmed.clear();
        g_script = ModalScript{};
        Dialog::SetFrameFunction(ScriptedFrameTick);

        AddFrame("window", 8, 8);
        AddBitmap("listbox_sort_up", 8, 6);
        AddBitmap("listbox_sort_down", 8, 6);
        GlyphClass::SetDefaultSkin(skin_);
        MakeDesktop();
        Glyph::SetHandlerOverride(desktop_, AppDesktopHandler);
        owner_ = Make(desktop_, 0, 0, 800, 600);
    }
    void TearDown() override {
        Dialog::SetFrameFunction(nullptr);
        GlyphClass::SetDefaultSkin(nullptr);
        wtest::SkinTest::TearDown();
        wnd::DestroyWindow(window_);
        wnd::ResetMainWindowState();
        wnd::headless::ResetState();
        DrainPlatformQueue();
    }
    static void DrainPlatformQueue() {
        wnd::Message m;
        while (wnd::PeekMessage(&m, nullptr, 0, 0, wnd::PM_REMOVE)) {
        }
    }

    // Window messages to the main window.
    void PostWindow(uint32_t message, uintptr_t wParam, intptr_t lParam = 0) {
        wnd::PostMessage(window_, message, wParam, lParam);
    }
    static intptr_t Point(int x, int y) { return intptr_t((uint32_t(uint16_t(y)) << 16) | uint16_t(x)); }
    // Dispatches the posted messages, then one frame of 16 ms.
    void Step() {
        wnd::PumpMessages(1000);
        Frame(16);
    }
    void MoveTo(int x, int y) {
        PostWindow(wnd::WM_MOUSEMOVE, 0, Point(x, y));
        Step();
    }
    void Press(int x, int y) {
        PostWindow(wnd::WM_LBUTTONDOWN, wnd::MK_LBUTTON, Point(x, y));
        Step();
    }
    void Release(int x, int y) {
        PostWindow(wnd::WM_LBUTTONUP, 0, Point(x, y));
        Step();
    }
    void Click(int x, int y) {
        MoveTo(x, y);
        Press(x, y);
        Release(x, y);
    }
    // A double click as the window reports it: press, release, double-click press, release.
    void DoubleClick(int x, int y) {
        Click(x, y);
        PostDoubleClick(x, y);
        Release(x, y);
    }
    // The double-click press alone (the first click already went in).
    void PostDoubleClick(int x, int y) {
        PostWindow(wnd::WM_LBUTTONDBLCLK, wnd::MK_LBUTTON, Point(x, y));
        Step();
    }
    void Key(int vk) {
        PostWindow(wnd::WM_KEYDOWN, uintptr_t(vk));
        Step();
    }
    void Drag(int x, int y, int dx, int dy) {
        MoveTo(x, y);
        Press(x, y);
        MoveTo(x + dx, y + dy);
        Release(x + dx, y + dy);
    }
    static std::pair<int, int> Centre(const Glyph* g) {
        return {g->absX + g->scrollX + g->width / 2, g->absY + g->scrollY + g->height / 2};
    }
    // The rows whose top edge a quad filled in the colour starts at.
    static std::vector<int> FilledRows(Glyph* lb, const std::vector<V3DTLVERTEX>& drawn, uint32_t diffuse) {
        std::vector<int> rows;
        for (int i = 0; i < ListBox::GetRowCount(lb); ++i) {
            Glyph* r = ListBox::GetRow(lb, i);
            const int32_t y = r->absY + r->scrollY;
            for (size_t q = 0; q + 6 <= drawn.size(); q += 6) {
                float qy = drawn[q].y;
                for (size_t k = q; k < q + 6; ++k)
                    qy = std::min(qy, drawn[k].y);
                if (drawn[q].diffuse == diffuse && int32_t(qy + 0.5f) == y && Glyph::TestFlag(r, GF_SHOWN)) {
                    rows.push_back(i);
                    break;
                }
            }
        }
        return rows;
    }
    static std::vector<std::string> Column(Glyph* lb, int32_t id) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < ListBox::GetRowCount(lb); ++i)
            out.push_back(String::GetText(ListBox::GetCell(lb, id, i)));
        return out;
    }

    wnd::WindowHandle window_{};
    Glyph* owner_ = nullptr;
};

TEST_F(WidgetsScreenTest, WindowsListsMenusAndAConfirmationDrivenByPostedInput) {
    // ---- A Wnd dragged by its title bar and resized by its bottom-right corner inside its bounds ----------------
    Glyph* wnd = New(WndClassId, desktop_, 100, 100, 300, 200);
    Wnd::SetResizable(wnd, 1);
    Wnd::SetBounds(wnd, 0, 0, 800, 600);
    Wnd::SetBounded(wnd, 1);
    Step();
    Drag(250, 103, 50, 30);
    EXPECT_EQ(std::vector<int32_t>({wnd->x, wnd->y, wnd->width, wnd->height}),
              std::vector<int32_t>({150, 130, 300, 200}));
    AskedCursors().clear();
    MoveTo(150 + 300 - 4, 130 + 200 - 4);  // over the bottom-right corner piece
    EXPECT_EQ(AskedCursors(), std::vector<int32_t>{32642});
    Drag(150 + 300 - 4, 130 + 200 - 4, 500, 20);  // far to the right: stops at the bounds' right edge
    EXPECT_EQ(std::vector<int32_t>({wnd->x, wnd->y, wnd->width, wnd->height}),
              std::vector<int32_t>({150, 130, 800 - 150, 220}));
    Glyph::Resize(wnd, 300, 200);
    Step();

    // ---- A ListBox of three columns and 50 rows, sorted by a click on its second column's header ----------------
    // In a window of its own, below a container that sees what climbs out of the list.
    Glyph* listWnd = New(WndClassId, desktop_, 470, 10, 320, 240);
    Glyph* container = Make(Window::GetClient(listWnd), 0, 0, 300, 220);
    Glyph* lb = New(ListBoxClassId, container, 0, 0, 300, 200);
    ListBox::SetColumnCount(lb, 3);
    const char* titles[3] = {"No.", "Key", "Note"};
    for (int32_t id = 0; id < 3; ++id) {
        ListBox::SetColumnTitle(lb, id, titles[id]);
        ListBox::SetColumnWidth(lb, id, 90);
    }
    std::vector<std::string> keys;
    ListBox::BeginUpdate(lb);
    for (int i = 0; i < 50; ++i) {
        char key[8];
        std::snprintf(key, sizeof key, "k%02d", (i * 17) % 50);  // every key once, scrambled
        keys.push_back(key);
        ListBox::AddRow(lb, {String::CreateWithNumber(i), String::CreateWithText(key), String::CreateWithText("x")});
    }
    ListBox::EndUpdate(lb);
    ListBox::SetSelectionColour(lb, 10, 20, 30, 64);
    constexpr uint32_t kSelectionFill = 0x400A141Eu;
    Step();
    const auto [hx, hy] = Centre(ListBox::GetColumnButton(lb, 1));
    Drawn();
    Click(hx, hy);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(Column(lb, 1), keys);
    EXPECT_EQ(ListBox::GetColumnSort(lb, 1), 1);
    Frame();
    const std::vector<std::string> bitmaps = DrawnBitmaps();
    EXPECT_NE(std::find(bitmaps.begin(), bitmaps.end(), "listbox_sort_up"), bitmaps.end()) << "the arrow is drawn";

    // A click selects row 0; Down moves the selection and its drawn fill to row 1 and tells the owner (51).
    const auto [rx, ry] = Centre(ListBox::GetCell(lb, 1, 0));
    Click(rx, ry);
    ASSERT_EQ(ListBox::GetSelectedIndex(lb), 0);
    guitest::Sends().clear();
    PostWindow(wnd::WM_KEYDOWN, kVkDown);
    Drawn();
    Step();
    EXPECT_EQ(ListBox::GetSelectedIndex(lb), 1);
    EXPECT_EQ(FilledRows(lb, Drawn(), kSelectionFill), std::vector<int>{1});
    const auto selected = guitest::SentOf(container, GM_LIST_SELECTION);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].args[0], GlyphArg(lb));
    EXPECT_EQ(selected[0].args[1], 1);

    // The wheel over the list scrolls it down and moves the thumb with it.
    Glyph* bar = ViewCtrl::GetVScrollBar(lb);
    ASSERT_NE(ScrollBar::Data(bar), nullptr);
    Glyph* thumb = ScrollBar::GetThumb(bar);
    const int32_t thumbBefore = thumb->y, valueBefore = ScrollBar::GetValue(bar);
    PostWindow(wnd::WM_MOUSEWHEEL, uintptr_t(uint16_t(int16_t(-120))) << 16, Point(rx, ry));
    Step();
    EXPECT_GT(ScrollBar::GetValue(bar), valueBefore);
    EXPECT_GT(thumb->y, thumbBefore);

    // ---- A MenuButton's menu opened and an item chosen (message 58) --------------------------------------------
    Glyph* mb = New(MenuButtonClassId, owner_, 20, 400, 80, 24);
    Glyph* menu = Glyph::Create(MenuClassId, nullptr);
    for (const char* text : {"Trade", "Invite", "Ignore"}) {
        Glyph* item = Glyph::Create(MenuItemClassId, nullptr);
        MenuItem::SetContent(String::CreateWithText(text), item);
        Menu::InsertItem(item, menu, Menu::GetItemCount(menu));
    }
    MenuButton::SetMenu(mb, menu);
    Step();
    MoveTo(40, 410);
    Press(40, 410);
    ASSERT_TRUE(Glyph::TestFlag(menu, GF_SHOWN));
    EXPECT_EQ(Button::GetState(mb), BS_PRESSED);
    EXPECT_EQ(menu->absY, 400 + 24) << "opened below the button";
    Release(40, 410);
    guitest::Sends().clear();
    const auto [ix, iy] = Centre(Menu::GetItem(menu, 1));
    MoveTo(ix, iy);
    MoveTo(ix + 1, iy);
    EXPECT_EQ(Menu::GetHoverIndex(menu), 1);
    Release(ix + 1, iy);
    const auto chosen = guitest::SentOf(owner_, GM_MENU_CHOSEN);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].args[0], GlyphArg(menu));
    EXPECT_EQ(chosen[0].args[1], 1);
    EXPECT_FALSE(Glyph::TestFlag(menu, GF_SHOWN));
    EXPECT_EQ(Button::GetState(mb), BS_NORMAL);

    // ---- A confirmation box run by Dialog::DoModal: the frame function posts the word and the OK click --------
    Glyph* box = MessageBox::CreateConfirm(MB_OK | MB_CANCEL, "Type yes to go on", "yes");
    ASSERT_NE(box, nullptr);
    MessageBox::SetCallback(box, OnConfirm);
    g_script.dialog = box;
    Glyph* ok = Glyph::FindChildById(box, MB_OK);
    ASSERT_NE(ok, nullptr);
    const auto [fx, fy] = Centre(MLEdit::GetEdit(MessageBox::GetConfirmEdit(box)));
    const auto [ox, oy] = Centre(ok);
    g_script.steps = {
        [&, fx = fx, fy = fy] {
            PostWindow(wnd::WM_MOUSEMOVE, 0, Point(fx, fy));
            PostWindow(wnd::WM_LBUTTONDOWN, wnd::MK_LBUTTON, Point(fx, fy));
            PostWindow(wnd::WM_LBUTTONUP, 0, Point(fx, fy));
        },
        [&] {
            for (char c : std::string("yes"))
                PostWindow(wnd::WM_CHAR, uint8_t(c));
        },
        [&, ox = ox, oy = oy] {
            PostWindow(wnd::WM_MOUSEMOVE, 0, Point(ox, oy));
            PostWindow(wnd::WM_LBUTTONDOWN, wnd::MK_LBUTTON, Point(ox, oy));
            PostWindow(wnd::WM_LBUTTONUP, 0, Point(ox, oy));
        },
    };
    GlyphWatch watch(box);
    Dialog::DoModal(box);
    EXPECT_FALSE(watch) << "the box is freed";
    EXPECT_EQ(g_confirmed, std::vector<uint32_t>{MB_OK});
    EXPECT_EQ(Desktop::GetModalDepth(desktop_), 0);
    EXPECT_EQ(wnd::QueuedMessageCount(), 0);
}

std::vector<std::string> ViewportCalls() {
    std::vector<std::string> out;
    for (const auto& call : gfx::record::GetLog())
        if (call.text.rfind("SetViewport", 0) == 0)
            out.push_back(call.text.substr(12, call.text.rfind(' ', call.text.rfind(' ') - 1) - 12));
    return out;
}

TEST_F(WidgetsScreenTest, PickerCalendarFileDialog3DControlAndStreamDrivenByPostedInput) {
    // Local time is UTC and the wall clock reads 10 March 2025, 15:30.
    const char* tz = std::getenv("TZ");
    const std::string savedTz = tz ? tz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    clock_.SetUtcFileTime(uint64_t(1741620600ll - 1 + 11644473600ll) * 10000000ull);

    // ---- A colour picked in the picker's field --------------------------------------------------------------------
    Glyph* picker = Glyph::Create(ColorPickerClassId, nullptr);
    ASSERT_NE(picker, nullptr);
    Glyph::AppendChild(picker, desktop_);
    Glyph::Move(picker, 10, 10);
    ColorPicker::SetCurrent(picker);
    ColorPicker::SetColor(255, 0, 0);
    Step();
    Glyph* field = ColorPicker::Data(picker)->field;
    // 30 right and 100 down in the 130-pixel field: saturation and value 30 / 130 at hue 0.
    Click(field->absX + field->scrollX + 30, field->absY + field->scrollY + 100);
    int32_t r = -1, g = -1, b = -1;
    ColorPicker::GetColor(&r, &g, &b);
    EXPECT_EQ(std::vector<int32_t>({r, g, b}), std::vector<int32_t>({58, 45, 45}));

    // ---- A calendar month stepped and a day confirmed (87)
    // -----------------------------------------------------------
    Glyph* target = Make(owner_, 0, 0, 1, 1);
    Glyph* calendar = Glyph::Create(CalendarClassId, nullptr);
    Glyph::AppendChild(calendar, desktop_);
    Glyph::Move(calendar, 450, 10);
    Calendar::SetCurrent(calendar);
    Calendar::SetNotifyTarget(target);
    Step();
    CalendarData* cal = Calendar::Data(calendar);
    const auto [nx, ny] = Centre(cal->nextButton);
    Click(nx, ny);
    EXPECT_EQ(std::vector<int32_t>({Calendar::GetMonth(calendar), Calendar::GetYear(calendar)}),
              std::vector<int32_t>({3, 2025}));
    guitest::Sends().clear();
    // 1 April 2025 is a Tuesday: the 15th sits in column 2 of week row 3.
    const auto [dx, dy] = Centre(GridView::GetCell(cal->grid, 2, 3));
    DoubleClick(dx, dy);
    EXPECT_EQ(guitest::CodesOf(target, {GM_DATE_CHOSEN}), std::vector<int>{GM_DATE_CHOSEN});
    const std::time_t chosen = std::time_t(Calendar::GetTime());
    std::tm date{};
    gmtime_r(&chosen, &date);
    EXPECT_EQ(std::vector<int>({date.tm_year + 1900, date.tm_mon, date.tm_mday}), std::vector<int>({2025, 3, 15}));
    EXPECT_FALSE(Glyph::TestFlag(calendar, GF_SHOWN));

    // ---- A file dialog listing a temp folder merged with an archive, a folder entered by double click ---------------
    os::TempDir tmp("done");
    ASSERT_TRUE(os::CreateDirectory(tmp / "data"));
    ASSERT_TRUE(os::CreateDirectory(tmp / "data/maps"));
    tmp.Write("data/readme.txt", "r");
    tmp.Write("data/maps/world.map", "m");
    VF_Init();
    VFDIR* archive = VF_CreateDir((tmp / "data.yfs").c_str());
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(yfsWriteBuffer("packed.txt", archive->archive, "p", 1), yfsOK);
    Glyph* dialog = Glyph::Create(StandardFileDialogClassId, nullptr);
    Glyph::AppendChild(dialog, desktop_);
    Glyph::Move(dialog, 10, 300);
    const std::string folder = tmp / "data";
    const StdFileRoot root{"Data", folder.c_str(), archive};
    StdFileDlg::SetRoots(dialog, &root, 1);
    Step();
    Glyph* files = StdFileDlg::Data(dialog)->fileList;
    std::vector<std::string> names;
    for (int i = 0; i < ListBox::GetRowCount(files); ++i) {
        char text[64] = {};
        Edit::GetText(Glyph::GetChild(GridView::GetCell(ListBox::GetFirstCell(files, i), 1, 0), 0), text, sizeof text);
        names.push_back(text);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"..", "maps", "packed.txt", "readme.txt"}));
    const auto [mx, my] = Centre(ListBox::GetRow(files, 1));
    DoubleClick(mx, my);
    char shown[300] = {};
    StdFileDlg::GetFolder(dialog, shown, sizeof shown);
    EXPECT_STREQ(shown, "Data\\maps\\");
    EXPECT_EQ(ListBox::GetRowCount(files), 2);  // ".." and "world.map"
    // The dialog is modal: presses outside it are dropped while it is up. Its owner closes it.
    Glyph::Free(dialog);
    VF_CloseDir(archive);

    // ---- A 3D control's message 76 drawn in its viewport, the whole screen restored after --------------------------
    Glyph* control = New(Control3DClassId, owner_, 660, 300, 120, 100);
    std::vector<std::string> during;
    guitest::Scripts()[{owner_, GM_RENDER_3D}] = [&](Glyph*, GlyphMessage* m) {
        EXPECT_EQ(ArgGlyph(m->args[0]), control);
        during = ViewportCalls();
        return 1;
    };
    gfx::record::ClearLog();
    Step();
    EXPECT_EQ(during, std::vector<std::string>{"660 300 120 100"});
    const std::vector<std::string> viewports = ViewportCalls();
    ASSERT_FALSE(viewports.empty());
    EXPECT_EQ(viewports.back(), "0 0 800 600");
    guitest::Scripts().clear();

    // ---- A fake stream played and paused by its play button
    // ----------------------------------------------------------
    wtest::InstallFakeStream();
    Glyph* view = New(StreamViewClassId, owner_, 450, 300, 200, 150);
    StreamView::Open(view, "intro.avi", 0);
    ASSERT_NE(wtest::g_stream, nullptr);
    Step();
    const auto [px, py] = Centre(StreamView::Data(view)->playButton);
    Click(px, py);
    EXPECT_FALSE(wtest::g_stream->paused);
    Click(px, py);
    EXPECT_TRUE(wtest::g_stream->paused);
    EXPECT_GT(wtest::g_stream->updates, 0);  // its frames were drawn

    Glyph::Free(view);
    wtest::RemoveFakeStream();
    ColorPicker::SetCurrent(nullptr);
    Calendar::SetCurrent(nullptr);
    if (tz)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace

namespace {

std::string ScriptLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines)
        text += l + "\r\n";
    return text;
}

Glyph* TreeChild(Glyph* parent, const char* text) {
    Glyph* n = Glyph::Create(TreeNodeClassId, nullptr);
    TreeNode::SetLabel(n, String::CreateWithText(text));
    TreeNode::InsertChild(n, parent, TreeNode::GetChildCount(parent));
    return n;
}

TEST_F(WidgetsScreenTest, AScriptedFormATreeAndAProgressBarDrivenByPostedInput) {
    // ---- A form with named controls, a tab order and a tab panel of two pages, from a script in a temp folder --
    os::TempDir dir("zx_scene");
    dir.Write("options.kxr", ScriptLines({
                                 "/ the options form",
                                 "*(100) Options",
                                 "FORM (420,320,20,20)",
                                 "[",
                                 "*(1) user",
                                 "SLEDIT (150,20,10,10)",
                                 "*(2) pass",
                                 "SLEDIT (150,20,10,40)",
                                 "*(3) remember",
                                 "CHECKBOX Remember",
                                 "(150,20,10,70)",
                                 "*(4) ok",
                                 "OKBUTTON OK",
                                 "(60,20,200,10)",
                                 "*(5) cancel",
                                 "CANCELBUTTON Cancel",
                                 "(60,20,200,40)",
                                 "TAB user ok pass ENDTAB",
                                 "TABPANEL (300,160,10,110)",
                                 "[",
                                 "*(10) apply",
                                 "BUTTON Apply",
                                 "(60,20,10,120)",
                                 "*(11) general",
                                 "TABPAGE General",
                                 "(280,130,0,0)",
                                 "*(12) advanced",
                                 "TABPAGE Advanced",
                                 "(280,130,0,0)",
                                 "]",
                                 "]",
                             }));
    Glyph* form = DialogScript::BuildDialogFromFile(dir.path().c_str(), "options.kxr", 100, -1, nullptr, nullptr,
                                                    nullptr, nullptr);
    ASSERT_NE(form, nullptr) << DialogScript::GetLastError();
    ASSERT_NE(Form::Data(form), nullptr);
    Glyph::AppendChild(form, desktop_);
    Step();

    // Typed into the first field, then Tab walks the stops that hold a glyph: user -> pass -> user.
    Glyph* userEdit = MLEdit::GetEdit(Form::FindControlByName(form, "user"));
    Glyph* passEdit = MLEdit::GetEdit(Form::FindControlByName(form, "pass"));
    const auto [ux, uy] = Centre(userEdit);
    Click(ux, uy);
    ASSERT_EQ(Desktop::GetFocus(desktop_), userEdit);
    for (char c : std::string("bob"))
        PostWindow(wnd::WM_CHAR, uint8_t(c));
    Step();
    Key(kVkTab);
    EXPECT_EQ(Desktop::GetFocus(desktop_), passEdit);
    Key(kVkTab);
    EXPECT_EQ(Desktop::GetFocus(desktop_), userEdit);
    Desktop::SetCapture(desktop_, nullptr);
    const auto [cx, cy] = Centre(CheckBox::GetBox(Form::FindControlByName(form, "remember")));
    Click(cx, cy);
    EXPECT_EQ(CheckBox::IsChecked(Form::FindControlByName(form, "remember")), 1);

    // A tab click shows its page and carries the shared button onto it.
    Glyph* panel = Glyph::ChildrenLast(form);
    ASSERT_NE(TabPanel::Data(panel), nullptr);
    ASSERT_EQ(TabPanel::GetPageCount(panel), 2);
    Glyph* advanced = TabPanel::GetPage(panel, 1);
    Glyph* apply = TabPanel::GetControl(panel, 0);
    const int32_t applyY = apply->y;
    const auto [tx, ty] = Centre(TabPage::GetTabButton(advanced));
    Click(tx, ty);
    EXPECT_EQ(TabPanel::GetCurrentPage(panel), advanced);
    EXPECT_TRUE(Glyph::IsVisible(advanced));
    EXPECT_FALSE(Glyph::TestFlag(TabPanel::GetPage(panel, 0), GF_SHOWN));
    EXPECT_EQ(apply->parent, advanced);
    EXPECT_EQ(apply->y, applyY - TabPage::GetTabHeight(advanced) - 1);

    // OK hides the form with result 1; its data is the tagged text of its named controls.
    const auto [okx, oky] = Centre(Form::GetOkButton(form));
    Click(okx, oky);
    EXPECT_FALSE(Glyph::TestFlag(form, GF_SHOWN));
    EXPECT_EQ(Form::GetResult(form), 1);
    char data[256] = {};
    EXPECT_EQ(Form::WriteData(form, nullptr, data, sizeof data, 0), 0);
    EXPECT_STREQ(data, "\n<user>bob</user>\n<pass></pass>\n<remember>1</remember>");

    // ---- A tree: a click selects (the owner agrees), a double click expands and collapses, arrows walk -------
    Glyph* treeOwner = Make(desktop_, 460, 300, 330, 290);
    guitest::Scripts()[{treeOwner, GM_TREE_NODE_PRESSED}] = [](Glyph*, GlyphMessage*) { return 1; };
    Glyph* view = New(TreeViewClassId, treeOwner, 10, 10, 300, 260);
    TreeView::SetKeyboardNavigation(view, 1);
    Glyph* root = TreeView::GetRoot(view);
    TreeNode::BeginUpdate(root);
    Glyph* a = TreeChild(root, "Weapons");
    Glyph* b = TreeChild(root, "Armour");
    Glyph* c = TreeChild(root, "Potions");
    TreeChild(b, "Helmets");
    TreeChild(b, "Boots");
    TreeNode::EndUpdate(root);
    Step();
    const int32_t cBefore = c->absY;
    const auto [bx, by] = Centre(TreeNode::GetLabel(b));
    Click(bx, by);
    EXPECT_EQ(TreeNode::FindSelected(root), b);
    PostDoubleClick(bx, by);
    EXPECT_EQ(TreeNode::IsExpanded(b), 1);
    EXPECT_EQ(c->absY, cBefore + 2 * Glyph::GetHeight(TreeNode::GetLabel(a))) << "two children pushed it down";
    PostDoubleClick(bx, by);
    EXPECT_EQ(TreeNode::IsExpanded(b), 0);
    EXPECT_EQ(c->absY, cBefore);
    Key(kVkDown);
    EXPECT_EQ(TreeNode::FindSelected(root), c);
    Key(kVkDown);
    EXPECT_EQ(TreeNode::FindSelected(root), a) << "down from the last wraps to the first";

    // ---- A progress bar steps one unit a frame towards its new value ---------------------------------------
    Glyph* bar = New(ProgressClassId, desktop_, 20, 560, 200, 16);
    Progress::SetMaximum(bar, 100);
    Progress::SetValue(bar, 5);
    std::vector<int32_t> lags;
    for (int i = 0; i < 6; ++i) {
        Step();
        lags.push_back(Progress::Data(bar)->valueLag);
    }
    EXPECT_EQ(lags, std::vector<int32_t>({4, 3, 2, 1, 0, 0}));
    EXPECT_EQ(wnd::QueuedMessageCount(), 0);
}

}  // namespace
