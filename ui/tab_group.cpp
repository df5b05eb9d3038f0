// TabGroup: the bar, adding tabs, selecting pages and laying the tab row out.
#include "ui/tab_group.h"

#include "core/list.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/button.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/view.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_services.h"
#include "render/v3d_font.h"

namespace {

constexpr uint32_t kLabelClipFlag = 0x4;

// Passes a message on to the handler of the glyph's class. Both overrides below end with this
// call, so they add to the class behaviour and do not replace it.
int32_t RunClassHandler(Glyph* glyph, GlyphMessage* message) {
    return GlyphClass::CallHandler(Glyph::GetClassId(glyph), glyph, message);
}

// Label width + two blanks in the label's font + the button frame's left and right widths.
int32_t TabWidth(Glyph* button, const char* label) {
    // With no label glyph or no font only the frame widths count. For example, a 40 pixel label, 8
    // pixels of blanks and 3 pixels of frame on either side give 54.
    Glyph* text = Button::GetLabel(button);
    const V3DFONT* face = text ? Edit::GetFontFace(text) : nullptr;
    int32_t width = Frame::GetLeftWidth(button) + Frame::GetRightWidth(button);
    if (face)
        width += V3D_GetStringWidth(label ? label : "", face) + V3D_GetStringWidth("  ", face);
    return width;
}

// The label's alignment and its view's clip flag (set when the tabs are squeezed).
void SetLabelFit(Glyph* button, int32_t alignment, bool clipped) {
    Glyph* text = Button::GetLabel(button);
    if (!text)
        return;
    Edit::SetAlignment(text, alignment);
    Edit::Reflow(text, 1);
    if (ViewData* view = View::Data(text)) {
        view->viewFlags = clipped ? view->viewFlags | kLabelClipFlag : view->viewFlags & ~kLabelClipFlag;
        View::ComputeExtent(text);
    }
}

// The group stored in the glyph's user value by Create and AddTab. The group's destructor sets it
// to null, so callers must test the result.
TabGroup* GroupOf(Glyph* glyph) {
    return static_cast<TabGroup*>(Glyph::GetUserC(glyph));
}

int32_t BarHandler(Glyph* bar, GlyphMessage* message) {
    if (message && message->code == GM_RESIZED) {
        // The row is laid out again whenever the bar's size changes, since Layout takes the room
        // for the tabs from the bar's width.
        if (TabGroup* group = GroupOf(bar))
            group->Layout();
    }
    return RunClassHandler(bar, message);
}

int32_t TabHandler(Glyph* button, GlyphMessage* message) {
    if (message && message->code == GM_CLICKED) {
        // A tab's control id is its page's index in the list, set in AddTab, so it goes straight
        // to Select.
        if (TabGroup* group = GroupOf(button))
            TabGroup::Select(group, Glyph::GetControlId(button));
    }
    return RunClassHandler(button, message);
}

void SetTabLook(Glyph* button, bool selected) {
    if (!button)
        return;
    // Both looks end at the row's bottom edge, where the pages start: a selected tab runs from y 0
    // to 18, another from y 3 to 18.
    Glyph::Resize(button, button->width, selected ? TabGroup::kTabRowHeight : TabGroup::kTabHeight);
    Glyph::Move(button, button->x, selected ? 0 : TabGroup::kTabRowHeight - TabGroup::kTabHeight);
    Glyph::SetSelected(button, selected ? 1 : 0);
    WindowService::ApplyTextColor(Button::GetLabel(button), selected ? 39 : 38);
}

}  // namespace

// ---- TabGroupPage -------------------------------------------------------------------------------------------------

TabGroupPage::~TabGroupPage() = default;

void TabGroupPage::Resize(int32_t width, int32_t height) {
    if (container)
        Glyph::Resize(container, width, height);
}

bool TabGroupPage::IsShown() const {
    return container && Glyph::IsVisible(container);
}

bool TabGroupPage::IsCurrent() const {
    // False before the first selection too: current is then -1, for which Page returns null.
    return group && group->Page(group->current) == this;
}

void TabGroupPage::UpdateLabel() {
    // Only the text changes; the tab keeps its width until the next Layout measures the label.
    if (tabButton)
        Edit::SetText(Button::GetLabel(tabButton), GetLabel());
}

void TabGroupPage::ShowTab(bool show) {
    if (tabButton)
        Glyph::Show(tabButton, show ? 1 : 0);
    // Must follow the change of visibility, because Layout skips hidden buttons and closes the gap
    // they leave.
    if (group)
        group->Layout();
}

void TabGroupPage::SetTabVisible(TabGroup* group, TabGroupPage* page, bool show) {
    if (!group || !page)
        return;
    // This tests the page's container, not its tab button, so the selection moves only when the
    // page on display loses its tab.
    if (page->IsShown() && !show) {
        if (group->PageCount() <= 1)
            return;
        TabGroup::Select(group, group->current != 0 ? 0 : 1);
    }
    page->ShowTab(show);
}

// ---- TabGroup -----------------------------------------------------------------------------------------------------

TabGroup::~TabGroup() {
    if (pages) {
        for (V3DLISTNODE* node = pages->head; node; node = node->next) {
            auto* page = static_cast<TabGroupPage*>(node->data);
            // The button can outlive the group, so its pointer back is cleared; TabHandler then
            // finds no group and only runs the class handler. This has to come before the page
            // that holds tabButton is deleted.
            if (page && page->tabButton)
                Glyph::SetUserC(page->tabButton, nullptr);
            delete page;
        }
        V3D_ListDestroy(pages);
    }
    if (bar)
        Glyph::SetUserC(bar, nullptr);
}

bool TabGroup::Create(int32_t barHeight, TabGroup* group, Glyph* parent, int32_t x, int32_t y, int32_t barWidth) {
    if (!group)
        return false;
    if (!group->pages)
        group->pages = V3D_ListCreate();
    group->bar = CreateChildGlyph(GlyphClassId, parent, barWidth, barHeight, x, y, 0);
    if (!group->pages || !group->bar)
        return false;
    Glyph::SetUserC(group->bar, group);
    Glyph::SetHandlerOverride(group->bar, BarHandler);
    group->pageWidth = barWidth;
    // The page area is what the tab row leaves: a bar 200 high gives pages 182 high. AddTab makes
    // each container with this size.
    group->pageHeight = barHeight - kTabRowHeight;
    return true;
}

int32_t TabGroup::AddTab(TabGroup* group, TabGroupPage* page, bool tabVisible) {
    if (!group || !group->bar || !group->pages || !page)
        return -1;
    const char* label = page->GetLabel();
    // The count before adding is the new page's list position, and also serves as the button's
    // control id.
    const int32_t index = group->pages->count;
    // Created with width 0, because TabWidth needs the finished button to read its frame and label
    // font.
    Glyph* button = CreateTabButton(0, 0, group->bar, 0, kTabHeight, group->nextTabX, label, false, nullptr);
    if (button) {
        if (!tabVisible)
            Glyph::Show(button, 0);
        const int32_t width = TabWidth(button, label);
        Glyph::Resize(button, width, kTabHeight);
        Glyph::Move(button, group->nextTabX, kTabRowHeight - kTabHeight);
        // A hidden tab advances the position as well; Layout later packs the visible tabs from x
        // 0.
        group->nextTabX += width;
        Glyph::SetUserC(button, group);
        Glyph::SetControlId(button, index);
        Glyph::SetHandlerOverride(button, TabHandler);
    }
    Glyph* container =
        CreateChildGlyph(GlyphClassId, group->bar, group->pageWidth, group->pageHeight, 0, kTabRowHeight, 0);
    // A new page starts hidden (the first is shown by selecting it), also in a window not shown yet.
    if (container && (container->flags & GF_SHOWN))
        Glyph::Show(container, 0);
    // From here the list owns the page, even if its button or container could not be made.
    V3D_ListAddTail(group->pages, label, index, page);
    page->tabButton = button;
    page->container = container;
    // The button and container are set before Build so that it can use them. The group is still
    // null during Build, so ShowTab called there does not lay out the row.
    page->Build(container, group->pageWidth, group->pageHeight);
    page->group = group;
    if (index == 0)
        Select(group, 0);
    return index;
}

void TabGroup::Select(TabGroup* group, int32_t index) {
    if (!group)
        return;
    TabGroupPage* next = group->Page(index);
    if (!next)
        return;
    TabGroupPage* previous = group->Page(group->current);
    // Nothing is hidden, shown or played for the current page; it only gets OnReselect.
    if (previous == next) {
        next->OnReselect(0);
        return;
    }
    if (previous) {
        // Asked before anything changes, so a refusal leaves the old page, its tab and current as
        // they were.
        if (!previous->CanLeave(next))
            return;
        if (previous->container)
            Glyph::Show(previous->container, 0);
        SetTabLook(previous->tabButton, false);
    }
    if (next->container)
        Glyph::Show(next->container, 1);
    SetTabLook(next->tabButton, true);
    // Set before the two hooks below, so IsCurrent is already true for the new page when they run.
    group->current = index;
    WindowService::PlaySound("tab_select");
    next->OnSelected(previous);
    group->OnTabChanged(next);
}

int32_t TabGroup::PageCount() const {
    return pages ? pages->count : 0;
}

TabGroupPage* TabGroup::Page(int32_t index) const {
    void* data = nullptr;
    // Any index outside the list gives null, including the -1 that current holds at first.
    if (!pages || index < 0 || index >= pages->count || !V3D_ListGetAt(pages, index, nullptr, &data))
        return nullptr;
    return static_cast<TabGroupPage*>(data);
}

void TabGroup::Layout() {
    if (!pages || !bar)
        return;
    // 16 pixels of the bar's width are kept free of tabs.
    const int32_t available = bar->width - 16;
    int32_t sum = 0;
    for (V3DLISTNODE* node = pages->head; node; node = node->next) {
        auto* page = static_cast<TabGroupPage*>(node->data);
        Glyph* button = page ? page->tabButton : nullptr;
        if (!button || !Glyph::IsVisible(button))
            continue;
        // The first pass gives each visible tab its natural width, which also undoes an earlier
        // squeeze. Heights and y are kept, so the selected tab stays taller.
        const int32_t width = TabWidth(button, page->GetLabel());
        Glyph::Resize(button, width, button->height);
        Glyph::Move(button, sum, button->y);
        SetLabelFit(button, 3, false);
        sum += width;
    }
    // The test for zero also guards the division below when a bar narrower than 16 makes available
    // negative.
    if (sum <= available || sum <= 0)
        return;
    int32_t x = 0;
    for (V3DLISTNODE* node = pages->head; node; node = node->next) {
        auto* page = static_cast<TabGroupPage*>(node->data);
        Glyph* button = page ? page->tabButton : nullptr;
        if (!button || !Glyph::IsVisible(button))
            continue;
        // Each tab shrinks in proportion to the natural width set by the first pass. With 200
        // available, tabs of 100 and 150 (sum 250) become 80 and 120. The product is 64-bit so it
        // cannot overflow, and rounding down keeps the total within the available width.
        const int32_t width = int32_t(int64_t(button->width) * (available > 0 ? available : 0) / sum);
        Glyph::Resize(button, width, button->height);
        Glyph::Move(button, x, button->y);
        SetLabelFit(button, 1, true);
        x += width;
    }
}

void TabGroup::EqualizeTabs() {
    if (!pages)
        return;
    // Hidden tabs count towards the widest and are resized too. Only widths change here, and a
    // later Layout returns visible tabs to widths taken from their labels.
    int32_t widest = 0;
    for (V3DLISTNODE* node = pages->head; node; node = node->next) {
        auto* page = static_cast<TabGroupPage*>(node->data);
        if (page && page->tabButton && page->tabButton->width > widest)
            widest = page->tabButton->width;
    }
    for (V3DLISTNODE* node = pages->head; node; node = node->next) {
        auto* page = static_cast<TabGroupPage*>(node->data);
        if (page && page->tabButton)
            Glyph::Resize(page->tabButton, widest, page->tabButton->height);
    }
}

void TabGroup::ResizeBar(int32_t width, int32_t height) {
    // The tabs are not laid out here; BarHandler does that when the bar gets GM_RESIZED.
    if (bar)
        Glyph::Resize(bar, width, height);
}
