// The achievements window: its tabs and rows, the four achievement messages, completion, the score and the popup.
#include "ui/character/achievements.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/frame_timer.h"
#include "core/log.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/progress.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_services.h"
#include "net/packet_buffer.h"
#include "platform/steam/steam.h"
#include "render/matlib.h"

namespace {

// The order matters: the tab built from index i is found again through Page(i + 1), so "Crafter"
// answers to category 1 and "Wastelander" to category 5.
constexpr const char* kCategoryNames[AchievementsWnd::kCategoryCount] = {"Crafter", "Explorer", "Mercenary",
                                                                         "Survivalist", "Wastelander"};
constexpr uint32_t kFrameFlags = 0x4C0;
constexpr int32_t kBarHeight = 24;
constexpr int32_t kRowWidth = 600;
constexpr int32_t kRowHeight = 56;
constexpr int32_t kBarColour = 71;
// Control ids inside a row: the description and criteria lines, the criteria pictures.
constexpr int32_t kLineId = 10;
// Criterion i (1 to 5) has its text at kLineId + i and its tick at kTickId + i - 1, so texts take
// ids 11 to 15 and ticks 21 to 25. The other ids of a row must stay clear of both ranges, because
// FindChildById tells the controls apart by id alone.
constexpr int32_t kTickId = 21;
constexpr int32_t kIconId = 30;
constexpr int32_t kDoneId = 31;

// A bounded reader over a message's bytes: a record is taken only while it is whole.
struct Bytes {
    // The pointer and the remaining count move together. Copying the struct therefore gives an
    // independent trial reader, which the message parsers use to back out of a cut record.
    const uint8_t* p;
    size_t left;
    bool Has(size_t n) const { return left >= n; }
    // Reads n bytes (at most 4), least significant first: 10 27 00 00 in hex gives 0x2710, or
    // 10000. It doesn't check the bounds itself, so the caller must have asked Has for at least n
    // bytes.
    uint32_t U(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= uint32_t(p[i]) << (8 * i);
        p += n;
        left -= size_t(n);
        return v;
    }
    // The length of the NUL-terminated string here (with its NUL), 0 when it has none.
    size_t StringLength() const {
        const void* end = std::memchr(p, 0, left);
        return end ? size_t(static_cast<const uint8_t*>(end) - p) + 1 : 0;
    }
    // The length is the one from StringLength, NUL included, and must not be 0. The copy is cut to
    // fit and always terminated, but the reader passes the whole string: with length 150 and a
    // 128-byte buffer, 127 characters are kept and 150 bytes skipped.
    void String(char* out, size_t size, size_t length) {
        const size_t copy = std::min(size - 1, length - 1);
        std::memcpy(out, p, copy);
        out[copy] = '\0';
        p += length;
        left -= length;
    }
};

V3DBITMAP* SkinBitmap(const Glyph* glyph, const char* name) {
    V3DMATLIB* skin = glyph ? Glyph::GetSkin(glyph) : nullptr;
    return skin ? V3D_MatLib_FindBitmap(skin, name) : nullptr;
}

// The format takes exactly one integer, so "icon%02d" with 7 looks up "icon07". The bitmap comes
// from the skin of the picture itself.
void SetPicture(Glyph* picture, const char* format, int32_t number) {
    char name[32];
    std::snprintf(name, sizeof name, format, number);
    if (picture)
        Picture::SetPicture(picture, SkinBitmap(picture, name));
}

// A container glyph: a Picture without a bitmap, drawn fully transparent.
Glyph* Container(Glyph* parent, int32_t w, int32_t h, int32_t x, int32_t y, int32_t id) {
    // Rows are made without a parent, since the list box takes them in later; a contained picture
    // goes through CreateControl. Callers that want a bitmap to be seen must raise the colour and
    // alpha to 255 afterwards.
    Glyph* g = parent ? CreateControl(parent, PictureClassId, w, h, x, y, id, nullptr, "none", nullptr)
                      : CreateChildGlyph(PictureClassId, nullptr, w, h, x, y, id);
    if (g)
        Picture::SetColor(g, 0, 0, 0, 0);
    return g;
}

Glyph* Text(Glyph* parent, int32_t w, int32_t h, int32_t x, int32_t y, int32_t id, const char* text) {
    Glyph* s = CreateControl(parent, StringClassId, w, h, x, y, id, text, "none", nullptr);
    if (s)
        String::SetColor(s, 255, 255, 255, 255);
    return s;
}

// BuildRow stores the entry's address in the row, so a row is only usable while its entry stays at
// that address.
AchievementEntry* EntryOfRow(Glyph* row) {
    return row ? static_cast<AchievementEntry*>(Glyph::GetUserC(row)) : nullptr;
}

// The rows' order: entries before rows without, open before completed, then by name ignoring case.
bool RowBefore(Glyph* a, Glyph* b) {
    const AchievementEntry* x = EntryOfRow(a);
    const AchievementEntry* y = EntryOfRow(b);
    // Two rows without entries compare as equal, which keeps this a strict weak ordering, as the
    // sort requires.
    if (!x || !y)
        return x && !y;
    if (x->Completed() != y->Completed())
        return !x->Completed();
    // Names that differ only in case give false both ways, so the stable sort leaves them in their
    // present order.
    return strcasecmp(x->name, y->name) < 0;
}

// A criterion line shows when it has a text; the description always.
int CriteriaLines(const AchievementEntry& e) {
    // The count starts at 1 for the description, so an entry with three criteria texts gives 4.
    int n = 1;
    for (int i = 1; i < 6; ++i)
        n += e.criteria[i][0] ? 1 : 0;
    return n;
}

// Places the criteria lines of a row: every text of several lines pushes the lines below it down 16 pixels per
// extra line, and the criteria block (ticks and texts) is centred on its longest text.
void LayoutCriteria(AchievementEntry* e) {
    // The tick centre lies 18 pixels left of the text centre, which leaves room for the 16-pixel
    // tick and a 2-pixel gap. With a widest text of 100 the ticks start at x = 242 and the texts
    // at x = 260.
    constexpr int32_t kLineWidth = 400, kLineStep = 16, kFirstLineY = 24;
    constexpr int32_t kTickCentre = 292, kTextCentre = 310;
    Glyph* lines[6] = {};
    int32_t widest = 0;
    for (int i = 0; i < 6; ++i) {
        lines[i] = Glyph::FindChildById(e->row, kLineId + i);
        if (!lines[i])
            continue;
        // The width and the line count read further down depend on this wrapping at 400 pixels, so
        // all lines are laid out before any of them is moved.
        String::Layout(lines[i], kLineWidth, 0);
        if (i > 0 && e->criteria[i][0])
            widest = std::max(widest, std::min(String::GetTextWidth(lines[i]), kLineWidth));
    }
    // The second pass needs the final widest value, as every criterion shares the same left edge.
    // A description wrapped to two lines puts the first criterion at y = 24 + 32 = 56.
    int32_t y = kFirstLineY;
    for (int i = 0; i < 6; ++i) {
        if (!lines[i])
            continue;
        if (i > 0) {
            Glyph::Move(lines[i], kTextCentre - widest / 2, y);
            if (Glyph* tick = Glyph::FindChildById(e->row, kTickId + i - 1))
                Glyph::Move(tick, kTickCentre - widest / 2, y);
        }
        // Lines without a text take no room.
        if (i == 0 || e->criteria[i][0])
            y += kLineStep * std::max(1, String::GetLineCount(lines[i]));
    }
    e->laidOut = 1;
}

// The list's selection: the old row collapses, the new one expands.
int32_t ListHandler(Glyph* list, GlyphMessage* m) {
    // The list handles the message first, so the index read below already includes any selection
    // this message made. Comparing it with page->selectedRow catches a change whatever message
    // caused it.
    const int32_t result = ListBox::HandleMessage(list, m);
    auto* page = reinterpret_cast<AchievementCategoryPage*>(Glyph::GetUserA(list));
    // The page is 0 once its destructor has cleared the user value; the list must then work on
    // without it.
    if (!page || !page->list)
        return result;
    const int32_t selected = ListBox::GetSelectedIndex(list);
    if (selected != page->selectedRow) {
        auto setExpanded = [&](int32_t index, bool expanded) {
            // An index of -1 stands for no selection. It gives a null row, hence no entry, and the
            // lambda returns without touching anything.
            Glyph* row = index >= 0 ? ListBox::GetFirstCell(list, index) : nullptr;
            AchievementEntry* e = EntryOfRow(row);
            if (!e)
                return;
            const int lines = CriteriaLines(*e);
            // The collapsed height already holds the description, so only the criteria add to it:
            // with three of them the row grows to 56 + 18 * 3 = 110 pixels.
            Glyph::Resize(row, kRowWidth, expanded ? kRowHeight + 18 * (lines - 1) : kRowHeight);
            for (int i = 1; i < 6; ++i) {
                const bool show = expanded && e->criteria[i][0];
                Glyph::Show(Glyph::FindChildById(row, kLineId + i), show);
                Glyph::Show(Glyph::FindChildById(row, kTickId + i - 1), show);
            }
        };
        setExpanded(page->selectedRow, false);
        setExpanded(selected, true);
        page->selectedRow = selected;
        // The row heights have just changed, so the list must place its rows again.
        ListBox::Relayout(list);
    }
    return result;
}

}  // namespace

// ---- The popup's timer --------------------------------------------------------------------------------------------

class AchievementTimer : public FrameTimer {
public:
    explicit AchievementTimer(AchievementPopup* popup) : FrameTimer(AchievementPopup::kSeconds), popup_(popup) {}
    // The timer holds a plain pointer to the popup. After this call OnTimer answers false without
    // reaching for the popup.
    void Detach() { popup_ = nullptr; }

protected:
    bool OnTimer() override { return popup_ && popup_->OnTimer(); }

private:
    AchievementPopup* popup_;
};

AchievementPopup::~AchievementPopup() {
    if (timer) {
        // Detach comes before Release because Release gives up only our reference; a timer still
        // held elsewhere could otherwise call into the destroyed popup.
        timer->Detach();
        timer->Release();
        timer = nullptr;
    }
}

bool AchievementPopup::Create(AchievementPopup* w, Glyph* parent) {
    int32_t width = 320, height = 140;
    // The window takes the size of its background bitmap, and 320 by 140 only serves when the skin
    // has none.
    if (V3DBITMAP* background = SkinBitmap(parent, "achievement_bkgd")) {
        width = background->width;
        height = background->height;
    }
    WindowPlacement p;
    const int32_t screenWidth = parent ? Glyph::GetWidth(parent) : 0;
    const int32_t screenHeight = parent ? Glyph::GetHeight(parent) : 0;
    p.x = (screenWidth - width) / 2;
    // This leaves two popup heights free below the window: at 140 pixels on a screen 1080 high, y
    // is 660 and the bottom edge 800.
    p.y = screenHeight - 3 * height;
    p.width = width;
    p.height = height;
    // The popup starts hidden, because Queue takes a hidden window as the sign that nothing is
    // being shown.
    p.visible = 0;
    if (!GameWindow::BuildFrame(w, parent, AchievementsWnd::kPopupId, GWF_ESCAPE_HIDES, &p, "Achievement Completed") ||
        !w->client)
        return false;
    if (Glyph* background = Container(w->client, width, height, 0, 0, 0)) {
        Picture::SetColor(background, 255, 255, 255, 255);
        Picture::SetPicture(background, SkinBitmap(background, "achievement_bkgd"));
        Glyph::SetNoHit(background, 1);
    }
    w->nameLabel = Text(w->client, 155, 52, 130, 40, 1, "");
    w->pointsLabel = Text(w->client, 48, 48, 72, 43, 2, "");
    w->icon = Container(w->client, 48, 48, 24, 43, 3);
    // The badge is a child of the icon and lies exactly over it. It stays hidden until Display
    // meets an entry with a level.
    if (w->icon && (w->levelBadge = Container(w->icon, 48, 48, 0, 0, 4)) != nullptr) {
        Picture::SetColor(w->levelBadge, 255, 255, 255, 255);
        Glyph::Show(w->levelBadge, 0);
    }
    // The name, the points and the icon take the skin's font colour.
    const AchievementsLinks& links = AchievementsWnd::Links();
    uint32_t colour = 0xFFFFFF;
    // White is set again when the link fails, in case it wrote to the variable before giving up.
    if (!links.skinFontColour || !links.skinFontColour(&colour))
        colour = 0xFFFFFF;
    w->fontColour = colour & 0xFFFFFF;
    // Red sits in the low byte and blue in the third: 0x336699 gives r = 153, g = 102 and b = 51.
    // Display unpacks fontColour in the same order.
    const int32_t r = int32_t(colour & 0xFF), g = int32_t(colour >> 8 & 0xFF), b = int32_t(colour >> 16 & 0xFF);
    String::SetColor(w->nameLabel, r, g, b, 255);
    String::SetColor(w->pointsLabel, r, g, b, 255);
    // The frame is made transparent and the contents opaque, so the background picture stands in
    // for the window's own frame.
    w->SetFrameAlpha(0);
    w->SetContentAlpha(255);
    return true;
}

void AchievementPopup::Display(AchievementEntry* e) {
    // Remembered so that Forget and ClearAll can drop the pointer when the entry is replaced or
    // the lists are emptied.
    shown = e;
    char points[16];
    std::snprintf(points, sizeof points, "%d", e->points);
    if (pointsLabel) {
        String::SetText(pointsLabel, points);
        String::SetStyle(pointsLabel, STR_BOLD);
    }
    if (nameLabel)
        String::SetText(nameLabel, e->name);
    if (icon) {
        Picture::SetColor(icon, int32_t(fontColour & 0xFF), int32_t(fontColour >> 8 & 0xFF),
                          int32_t(fontColour >> 16 & 0xFF), 255);
        SetPicture(icon, "icon%02d", e->icon);
    }
    // The level's badge over the icon, as in the rows.
    if (levelBadge) {
        if (e->level != 0)
            SetPicture(levelBadge, "level%02d", e->level);
        // The same badge serves one entry after another, so it has to be hidden explicitly for
        // level 0 or the previous entry's badge would remain.
        Glyph::Show(levelBadge, e->level != 0);
    }
}

void AchievementPopup::Queue(AchievementEntry* entry) {
    if (!entry)
        return;
    // Every entry goes through the queue, even one that is shown at once. While the popup is
    // visible nothing more happens here, and OnTimer fetches the entry when its turn comes.
    queue.push_back(entry);
    if (!GameWindow::IsVisible(this)) {
        Show(true, false);
        Display(queue.front());
        queue.pop_front();
        if (timer) {
            // A timer that is still held is restarted, so the new entry gets its full time on
            // screen. After OnTimer has ended the last one the pointer is null and a new timer is
            // made.
            timer->Restart();
        } else {
            timer = new AchievementTimer(this);
        }
    }
}

bool AchievementPopup::OnTimer() {
    // Answering true keeps the timer going for the next entry. With three completions in quick
    // succession, Queue shows the first, two ticks show the second and third, and the third tick
    // hides the popup.
    if (!queue.empty()) {
        Display(queue.front());
        queue.pop_front();
        return true;
    }
    shown = nullptr;
    Show(false, false);
    // The timer ends with this answer; it gives up our reference itself.
    timer = nullptr;
    return false;
}

void AchievementPopup::Forget(const AchievementEntry* entry) {
    // The queue holds plain pointers, so every occurrence has to go, duplicates included. A popup
    // already on screen keeps its text, which was copied into the labels' own calls and is not
    // read from the entry again here.
    std::erase(queue, entry);
    if (shown == entry)
        shown = nullptr;
}

// ---- Category pages -----------------------------------------------------------------------------------------------

AchievementCategoryPage::AchievementCategoryPage(AchievementsWnd* o, uint8_t c, const char* t) : owner(o), code(c) {
    std::snprintf(title, sizeof title, "%s", t);
}

AchievementCategoryPage::~AchievementCategoryPage() {
    // ListHandler follows this value back to the page, so it must be cleared in case the list
    // glyph outlives the page.
    if (list)
        Glyph::SetUserA(list, 0);
}

void AchievementCategoryPage::Resize(int32_t width, int32_t height) {
    TabGroupPage::Resize(width, height);
    if (list)
        Glyph::Resize(list, width - 2, height - 2);
}

void AchievementCategoryPage::Build(Glyph* c, int32_t width, int32_t height) {
    list = CreateControl(c, ListBoxClassId, width - 2, height - 2, 0, 0, 100 + code, nullptr, "none", nullptr);
    if (!list)
        return;
    ApplyListSkin(list);
    // The page is stored before the handler is installed, so ListHandler finds it from its first
    // message on.
    Glyph::SetUserA(list, reinterpret_cast<intptr_t>(this));
    Glyph::SetHandlerOverride(list, ListHandler);
}

void AchievementCategoryPage::OnReselect(int32_t) {
    Refresh();
}

void AchievementCategoryPage::Refresh() {
    // The first showing asks the server for the category's achievements, once.
    if (!requested && code != 0 && owner) {
        // The mark is set before the request goes out, and reselecting the tab leads back here
        // without sending again. Code 0 sends no request at all.
        requested = 1;
        owner->RequestCategory(code);
    }
}

// ---- The window ---------------------------------------------------------------------------------------------------

AchievementsLinks& AchievementsWnd::Links() {
    // One set of links is shared by all windows. Each link may be unset, so users test it before
    // the call.
    static AchievementsLinks links;
    return links;
}

AchievementsWnd::~AchievementsWnd() {
    // Only a popup made by Create is deleted here; one that was supplied from outside is merely
    // let go.
    if (popup && ownsPopup) {
        popup->queue.clear();
        delete popup;
    }
    popup = nullptr;
}

bool AchievementsWnd::Create(AchievementsWnd* w, const WindowPlacement* placement, Glyph* parent) {
    WindowPlacement p = placement ? *placement : WindowPlacement{};
    // One missing dimension is enough to replace both with the defaults.
    if (p.width <= 0 || p.height <= 0) {
        p.width = kWidth;
        p.height = kHeight;
    }
    // A negative x or y centres the window on both axes. Without a parent its size counts as 0.
    if (p.x < 0 || p.y < 0) {
        p.x = (parent ? Glyph::GetWidth(parent) : 0) / 2 - kWidth / 2;
        p.y = (parent ? Glyph::GetHeight(parent) : 0) / 2 - kHeight / 2;
    }
    if (!GameWindow::BuildFrame(w, parent, kWindowId, kFrameFlags, &p, "Achievements") || !w->client)
        return false;
    // The minimum and maximum widths are equal, so only the height can change, between 270 and
    // 800.
    GameWindow::SetMinClientSize(w, kWidth, 270);
    GameWindow::SetMaxClientSize(w, kWidth, 800);
    int32_t width = 0, height = 0;
    // The real client size is read back after the frame is built, since the bar and the label are
    // placed from the bottom edge.
    GameWindow::GetClientSize(w, &width, &height);
    w->bar = Container(w->client, kWidth, kBarHeight, 0, height - kBarHeight, 1);
    if (w->bar) {
        int32_t r, g, b, a;
        WindowService::PaletteColor(kBarColour, &r, &g, &b, &a);
        Picture::SetColor(w->bar, r, g, b, 255);
    }
    // The label lies on the 24-pixel bar: it begins 6 pixels below the bar's top and, being 16
    // high, ends 2 pixels above the client's bottom. OnEvent repeats these offsets, so both places
    // must change together.
    w->scoreLabel = Text(w->client, 300, 16, 12, height - 18, 2, "");
    w->SetScoreText();
    if (TabGroup::Create(TabGroup::kTabRowHeight, &w->tabs, w->client, 0, 0, kWidth)) {
        for (int i = 0; i < kCategoryCount; ++i) {
            // The codes are handed out in tab order, and each page later sends its own code in the
            // category request.
            auto* page = new AchievementCategoryPage(w, w->nextCategoryCode++, kCategoryNames[i]);
            TabGroup::AddTab(&w->tabs, page, true);
        }
        w->tabs.ResizeBar(kWidth, height - 26);
    }
    if (!w->popup) {
        w->popup = new AchievementPopup;
        w->ownsPopup = true;
        // Failing to build the popup doesn't fail the window. The pointer goes back to null, and
        // the other methods test it before use.
        if (!AchievementPopup::Create(w->popup, parent)) {
            delete w->popup;
            w->popup = nullptr;
        }
    }
    if (steam::UserStatsPresent())
        steam::RequestCurrentStats();
    return true;
}

int32_t AchievementsWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    if (message == GM_RESIZED && g == client && args) {
        const int32_t width = int32_t(args[1]), height = int32_t(args[2]);
        // The tabs end 26 pixels above the bottom, which keeps the 24-pixel bar and a small gap
        // free. The message still goes on to GameWindow afterwards.
        tabs.ResizeBar(width, height - 26);
        if (bar)
            Glyph::Move(bar, 0, height - kBarHeight);
        if (scoreLabel)
            Glyph::Move(scoreLabel, 12, height - 18);
    }
    return GameWindow::OnEvent(g, message, args);
}

AchievementEntry* AchievementsWnd::Find(int32_t id) {
    // The returned pointer leads into the container itself, so changes made through it are kept.
    auto it = entries.find(id);
    return it == entries.end() ? nullptr : &it->second;
}

AchievementCategoryPage* AchievementsWnd::Page(int category) {
    // An unknown category falls back to the first tab, so the index below always lies within the
    // five pages. The result can still be null, and callers test for that.
    if (category < 1 || category > kCategoryCount)
        category = 1;
    return dynamic_cast<AchievementCategoryPage*>(tabs.Page(category - 1));
}

void AchievementsWnd::Call(const char* path, const char* arguments) {
    // Without a movie or an invoke link the call is dropped silently, so the window works without
    // the Flash side.
    FlashMovie* movie = Links().hudMovie ? Links().hudMovie() : nullptr;
    if (movie && Links().invoke)
        Links().invoke(movie, path, arguments);
}

void AchievementsWnd::RequestCategory(uint8_t code) {
    LogPrintf(8, "Achievement category request: %d", int(code));
    if (Links().sendCategoryRequest)
        Links().sendCategoryRequest(code);
}

std::string AchievementsWnd::GoalText(int32_t goal) {
    char text[24];
    // Integer division cuts the remainder off: 9999 stays "9999", 10000 becomes "10K" and 1500000
    // becomes "1M".
    if (goal >= 1000000)
        std::snprintf(text, sizeof text, "%dM", goal / 1000000);
    else if (goal >= 10000)
        std::snprintf(text, sizeof text, "%dK", goal / 1000);
    else
        std::snprintf(text, sizeof text, "%d", goal);
    return text;
}

std::string AchievementsWnd::ProgressText(int32_t progress, int32_t goal) {
    char text[48];
    // Only the goal is shortened; the progress is written in full, as in "2500 / 10K".
    std::snprintf(text, sizeof text, "%d / %s", progress, GoalText(goal).c_str());
    return text;
}

std::string AchievementsWnd::DateText(int64_t time) {
    const time_t t = time_t(time);
    struct tm local {};
    char text[32] = "";
    // The date is in local time, and the text stays empty when the time can't be converted.
    if (localtime_r(&t, &local))
        std::strftime(text, sizeof text, "%m / %d / %Y", &local);
    return text;
}

void AchievementsWnd::SetScoreText() {
    char text[48];
    std::snprintf(text, sizeof text, "Achievement Score: %d", score);
    if (scoreLabel)
        String::SetText(scoreLabel, text);
}

void AchievementsWnd::BuildRow(AchievementEntry* e) {
    AchievementCategoryPage* page = Page(e->category);
    if (!page || !page->list)
        return;
    // The row is built complete on its own and handed to the list at the end. Without a page or
    // list none is built, and e->row keeps its value, which is why other methods test it.
    Glyph* row = Container(nullptr, kRowWidth, kRowHeight, 0, 0, 0);
    if (!row)
        return;
    Glyph::SetUserC(row, e);
    e->row = row;
    Glyph* icon = Container(row, 48, 48, 4, 4, kIconId);
    if (icon) {
        Picture::SetColor(icon, 255, 255, 255, 255);
        SetPicture(icon, "icon%02d", e->icon);
        if (e->level != 0)
            if (Glyph* level = Container(icon, 48, 48, 0, 0, 0)) {
                Picture::SetColor(level, 255, 255, 255, 255);
                SetPicture(level, "level%02d", e->level);
            }
    }
    char points[16];
    std::snprintf(points, sizeof points, "%d", e->points);
    Text(row, 48, 48, 54, 4, 0, points);
    Text(row, 406, 24, 112, 4, 0, e->name);
    for (int i = 0; i < 6; ++i) {
        // These positions assume one line per text. LayoutCriteria moves the criteria once their
        // wrapped sizes are known.
        Glyph* line = Text(row, 400, 32, 102, 24 + 16 * i, kLineId + i, e->criteria[i]);
        String::SetWordWrap(line, 1);
        // A new row is collapsed and shows its description only; ListHandler reveals the criteria
        // when the row is selected.
        Glyph::Show(line, i == 0);
        if (i > 0) {
            Glyph* tick = Container(row, 16, 16, 88, 24 + 16 * i, kTickId + i - 1);
            Glyph::Show(tick, 0);
        }
    }
    ListBox::AddSingleCellRow(page->list, row);
}

void AchievementsWnd::ShowProgress(AchievementEntry* e) {
    // A completed row shows its date where the progress would be, so a late progress message must
    // not bring the bar back.
    if (!e->row || e->Completed())
        return;
    if (e->goal > 0) {
        // The controls are made on first use and then reused. A goal of 0 or less creates none.
        if (!e->progressBar) {
            e->progressBar = CreateControl(e->row, ProgressClassId, 80, 16, 508, 8, 0, nullptr, "none", nullptr);
            e->progressText = Text(e->row, 80, 16, 508, 26, 0, "");
        }
        if (e->progressBar) {
            Progress::SetMinimum(e->progressBar, 0);
            Progress::SetMaximum(e->progressBar, e->goal);
            // A negative progress is raised to 0 for the bar, whose minimum is 0.
            Progress::SetValue(e->progressBar, std::max(e->progress, 0));
        }
        if (e->progressText)
            String::SetText(e->progressText, ProgressText(e->progress, e->goal).c_str());
    }
}

void AchievementsWnd::RefreshCriteria(AchievementEntry* e) {
    if (!e->row)
        return;
    for (int i = 0; i < 6; ++i) {
        if (Glyph* line = Glyph::FindChildById(e->row, kLineId + i))
            String::SetText(line, e->criteria[i]);
        if (i == 0)
            continue;
        if (Glyph* tick = Glyph::FindChildById(e->row, kTickId + i - 1)) {
            Picture::SetColor(tick, 255, 255, 255, 255);
            // Bit i of the flags ticks criterion i, so flags of 10 (bits 1 and 3) show "ok" on the
            // first and third and "next" on the others. Bit 0 belongs to the whole achievement,
            // and a completed one ticks every criterion.
            Picture::SetPicture(tick, SkinBitmap(tick, (e->flags & (1 << i)) || e->Completed() ? "ok" : "next"));
        }
    }
    LayoutCriteria(e);
}

void AchievementsWnd::AddAchievement(int32_t id, const char* name, int32_t icon, uint8_t category, uint8_t level,
                                     int32_t goal, int32_t points) {
    AchievementEntry e;
    e.id = id;
    std::snprintf(e.name, sizeof e.name, "%s", name ? name : "");
    e.icon = icon;
    // A category outside 1-5 is shown on the first tab.
    e.category = category >= 1 && category <= kCategoryCount ? category : 1;
    e.level = level;
    e.goal = goal;
    e.points = points;
    // A known id is replaced but its progress carried over. Before the entry is overwritten, the
    // popup lets go of it and its row is deleted from the old category's list, which may differ
    // from the new one.
    if (AchievementEntry* old = Find(id)) {
        e.progress = old->progress;
        if (popup)
            popup->Forget(old);
        if (old->row)
            if (AchievementCategoryPage* page = Page(old->category); page && page->list)
                ListBox::DeleteRowGlyph(page->list, Glyph::GetParent(old->row));
    }
    entries[id] = e;
    // The row keeps this address, so it must be that of the stored entry and not of the local e.
    AchievementEntry* stored = &entries[id];
    BuildRow(stored);
    ShowProgress(stored);
    char arguments[256];
    std::snprintf(arguments, sizeof arguments, "%d, %s, %d, %d", id, stored->name, icon, goal);
    Call("_root.AddAchievement", arguments);
}

void AchievementsWnd::SetProgress(int32_t id, int32_t flags, int32_t progress) {
    AchievementEntry* e = Find(id);
    if (!e) {
        // A progress for an unknown id keeps an empty entry (no name, no row).
        e = &entries[id];
        // ShowProgress and RefreshCriteria both return at once for want of a row. When the
        // achievement itself arrives, AddAchievement takes the progress over from this entry.
        e->id = id;
    }
    // The flags and the progress must be stored before the two refresh calls, which read them from
    // the entry.
    e->flags = flags;
    e->progress = progress;
    ShowProgress(e);
    RefreshCriteria(e);
    char arguments[32];
    std::snprintf(arguments, sizeof arguments, "%d, %d", id, progress);
    Call("_root.UpdateAchievement", arguments);
}

void AchievementsWnd::Complete(int32_t id, int64_t time) {
    AchievementEntry* e = Find(id);
    if (!e)
        return;
    score += e->points;
    // This replaces the criterion bits too, and it comes before RefreshCriteria so that the ticks
    // are drawn from the completed state.
    e->flags = 1;
    e->completedAt = time;
    if (e->row) {
        // The bar gives way to the date, which reuses the progress text. An achievement that never
        // had a goal has no such text yet, so one is created.
        if (e->progressBar) {
            Glyph::Free(e->progressBar);
            e->progressBar = nullptr;
        }
        if (!e->progressText)
            e->progressText = Text(e->row, 80, 16, 508, 18, 0, "");
        if (e->progressText) {
            Glyph::Move(e->progressText, 508, 18);
            String::SetText(e->progressText, DateText(time).c_str());
        }
        // The lookup by id keeps a repeated completion from adding a second mark to the row.
        if (!Glyph::FindChildById(e->row, kDoneId))
            if (Glyph* ok = Container(e->row, 16, 16, 488, 16, kDoneId)) {
                Picture::SetColor(ok, 255, 255, 255, 255);
                Picture::SetPicture(ok, SkinBitmap(ok, "ok"));
            }
        RefreshCriteria(e);
    }
    // No popup before the server's first full list.
    if (listReady && popup)
        popup->Queue(e);
    SetScoreText();
    char arguments[16];
    std::snprintf(arguments, sizeof arguments, "%d", id);
    Call("_root.CompleteAchievement", arguments);
}

void AchievementsWnd::ClearAll() {
    // From here on completions raise the popup and the messages sort the lists.
    listReady = 1;
    for (int c = 1; c <= kCategoryCount; ++c) {
        AchievementCategoryPage* page = Page(c);
        if (!page || !page->list)
            continue;
        ListBox::DeleteAllRows(page->list);
        // With -1 ListHandler has no old row to collapse, which matters because the former index
        // may soon belong to another entry.
        page->selectedRow = -1;
        ListBox::Relayout(page->list);
    }
    for (auto& [id, e] : entries) {
        // The entries survive with their progress, but their controls went with the deleted rows,
        // so the pointers must be dropped before anything tests them again.
        e.row = e.progressBar = e.progressText = nullptr;
        e.laidOut = 0;
    }
    if (popup) {
        popup->queue.clear();
        popup->shown = nullptr;
    }
}

void AchievementsWnd::SortLists() {
    for (int c = 1; c <= kCategoryCount; ++c) {
        AchievementCategoryPage* page = Page(c);
        if (!page || !page->list)
            continue;
        std::vector<Glyph*> rows;
        // Row 0 is detached each time, as the rest move up behind it. Should a detach fail, the
        // loop ends, since the count would not fall and it would never finish.
        while (ListBox::GetRowCount(page->list) > 0)
            if (Glyph* row = ListBox::DetachRow(page->list, 0))
                rows.push_back(row);
            else
                break;
        // The list wraps each cell in a row glyph of its own, and child 1 of that is the container
        // which carries the entry.
        std::stable_sort(rows.begin(), rows.end(),
                         [](Glyph* a, Glyph* b) { return RowBefore(Glyph::GetChild(a, 1), Glyph::GetChild(b, 1)); });
        for (Glyph* row : rows)
            ListBox::AppendRow(page->list, row);
        // Taking the rows out and back may change the selected index, so the page takes it over as
        // it now stands.
        page->selectedRow = ListBox::GetSelectedIndex(page->list);
    }
}

// ---- Messages -----------------------------------------------------------------------------------------------------

void AchievementsWnd::OnMessage(int number, PacketBuffer* in) {
    if (!in)
        return;
    int count = -1;
    uint8_t* bytes = in->ReadBytesCopy(&count);
    // A missing copy or a count of 0 or less gives an empty reader, so no parsing loop starts.
    Bytes b{bytes, bytes && count > 0 ? size_t(count) : 0};
    switch (number) {
        case 2317: {
            while (b.Has(4)) {
                // The record is read through a trial copy, and b only moves on once it is whole. A
                // cut record ends the loop and the ones before it stay applied.
                Bytes r = b;
                const int32_t id = int32_t(r.U(4));
                const size_t n = r.StringLength();
                // The 13 bytes after the name are the icon (4), category (1), a skipped byte (1),
                // level (1), goal (4) and points (2).
                if (n == 0 || !r.Has(n + 13))
                    break;
                char name[128];
                r.String(name, sizeof name, n);
                const int32_t icon = int32_t(r.U(4));
                const uint8_t category = uint8_t(r.U(1));
                r.U(1);
                const uint8_t level = uint8_t(r.U(1));
                const int32_t goal = int32_t(r.U(4));
                const int32_t points = int32_t(r.U(2));
                b = r;
                AddAchievement(id, name, icon, category, level, goal, points);
            }
            // An unset inWorld link counts as being in the world.
            if (listReady && (!Links().inWorld || Links().inWorld()))
                SortLists();
            break;
        }
        case 2318: {
            bool completed = false;
            while (b.Has(8)) {
                Bytes r = b;
                const int32_t id = int32_t(r.U(4));
                const int32_t flags = int32_t(r.U(4));
                // Both kinds of record are 12 bytes long: the last four hold a date when bit 0 is
                // set and the progress otherwise.
                if (flags & 1) {
                    if (!r.Has(4))
                        break;
                    const int day = int(r.U(1)), month = int(r.U(1)), year = int(r.U(2));
                    b = r;
                    // Today's local time of day on the server's date.
                    time_t now = std::time(nullptr);
                    struct tm local {};
                    localtime_r(&now, &local);
                    local.tm_mday = std::clamp(day, 1, 31);
                    // tm_mon counts from 0 and tm_year from 1900, so month 12 becomes 11. The
                    // clamps keep day and month in range, and mktime carries a day the month lacks
                    // into the next one.
                    local.tm_mon = std::clamp(month, 1, 12) - 1;
                    local.tm_year = year - 1900;
                    // With -1 mktime works out daylight saving for the given date, in place of the
                    // value that holds for today.
                    local.tm_isdst = -1;
                    LogPrintf(8, "GAMEPACKET_UPDATEACHIEVEMENT: Completed id=%d", id);
                    // Complete ignores unknown ids, so the entry has to exist before the call.
                    if (!Find(id)) {
                        AchievementEntry& e = entries[id];
                        e.id = id;
                    }
                    Complete(id, int64_t(mktime(&local)));
                    completed = true;
                } else {
                    if (!r.Has(4))
                        break;
                    const int32_t progress = int32_t(r.U(4));
                    b = r;
                    LogPrintf(8, "GAMEPACKET_UPDATEACHIEVEMENT: id=%d, progress=%d", id, progress);
                    SetProgress(id, flags, progress);
                }
            }
            // Progress alone doesn't affect the order of the rows, so only a completion calls for
            // sorting.
            if (listReady && completed)
                SortLists();
            break;
        }
        case 2324: {
            while (b.Has(4)) {
                Bytes r = b;
                const int32_t id = int32_t(r.U(4));
                size_t n = r.StringLength();
                if (n == 0)
                    break;
                // All texts start empty, so a criterion that the record doesn't contain is
                // recognised as absent below.
                char texts[6][100] = {};
                r.String(texts[0], sizeof texts[0], n);
                if (!r.Has(4))
                    break;
                int32_t marker = int32_t(r.U(4));
                int32_t markers[6] = {};
                int criteria = 0;
                bool whole = true;
                // After the description come pairs of marker and text until a marker of -1. At
                // most five are taken; the marker after the fifth is still read, and the loop then
                // ends whatever its value.
                while (marker != -1 && criteria < 5) {
                    n = r.StringLength();
                    if (n == 0) {
                        whole = false;
                        break;
                    }
                    ++criteria;
                    markers[criteria] = marker;
                    r.String(texts[criteria], sizeof texts[criteria], n);
                    if (!r.Has(4)) {
                        whole = false;
                        break;
                    }
                    marker = int32_t(r.U(4));
                }
                // The breaks above only leave the inner loop, so this flag is what ends the outer
                // one on a cut record.
                if (!whole)
                    break;
                // The reader moves on before the lookup, so a record for an unknown id is skipped
                // and the following ones are still read.
                b = r;
                AchievementEntry* e = Find(id);
                if (!e)
                    continue;
                // The full 100 bytes are copied, so each criteria field of the entry must be at
                // least that long.
                std::memcpy(e->criteria[0], texts[0], sizeof texts[0]);
                for (int i = 1; i < 6; ++i) {
                    // A text is taken as sent. An empty one with a marker other than 0 shows the
                    // achievement's own name, and the rest are cleared, which also removes texts
                    // left from an earlier message.
                    if (texts[i][0])
                        std::memcpy(e->criteria[i], texts[i], sizeof texts[i]);
                    else if (i <= criteria && markers[i] != 0)
                        std::snprintf(e->criteria[i], sizeof e->criteria[i], "%.*s", int(sizeof e->criteria[i] - 1), e->name);
                    else
                        e->criteria[i][0] = '\0';
                }
                RefreshCriteria(e);
            }
            break;
        }
        case 2325:
            ClearAll();
            break;
        default:
            break;
    }
    // Every case leaves the switch by break, so the copy made by ReadBytesCopy is released here on
    // all paths.
    std::free(bytes);
}
