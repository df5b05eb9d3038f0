// Edit: the completion list, a drop-down ListBox under a single-line edit that offers the entries beginning with
// the typed text (at most ten, in byte order) and fills the rest of a chosen entry in as a selection.
#include <algorithm>
#include <cstring>
#include <string>

#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_local.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/view_ctrl.h"
#include "gui/widgets/widget_classes.h"

namespace {

constexpr int32_t kMaxOffered = 10;
constexpr int32_t kMaxListHeight = 150;
constexpr int32_t kMaxListWidth = 200;
constexpr int32_t kListGap = 5;
constexpr int32_t kPrefixChars = int32_t(sizeof(EditData::completionPrefix)) - 1;

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool EqualNoCase(const char* a, const char* b) {
    for (; *a && Lower(*a) == Lower(*b); ++a, ++b) {
    }
    return Lower(*a) == Lower(*b);
}

// The text of a row's first cell when it is a String that has one.
const char* FirstCellText(Glyph* row) {
    Glyph* cell = Glyph::GetChild(row, 1);
    return String::Data(cell) ? String::GetText(cell) : nullptr;
}

// The Edit a completion list serves, when it still does (the link is cut when either of them is freed).
Glyph* EditOf(Glyph* list) {
    Glyph* edit = reinterpret_cast<Glyph*>(Glyph::GetUserB(list));
    const EditData* d = Edit::Data(edit);
    return d && d->completionList == list ? edit : nullptr;
}

bool Shown(const Glyph* list) {
    return list && (list->flags & GF_SHOWN);
}

}  // namespace

void Edit::EnableCompletion(Glyph* edit) {
    EditData* d = Data(edit);
    if (!d || d->completionList)
        return;
    // The list lives in the View that holds the edit control; without one it would belong to nobody.
    Glyph* above = Glyph::GetParent(Glyph::GetParent(Glyph::GetParent(edit)));
    Glyph* container = Glyph::FindAncestorByClass(above, ViewClassId);
    if (!container)
        return;
    Glyph* list = Glyph::Create(ListBoxClassId, nullptr);
    if (!ListBox::Data(list)) {
        Glyph::Free(list);
        return;
    }
    ListBox::SetOption(list, LBO_DROP_DOWN | LBO_HOVER_ROWS, 1);
    ListBox::SetFilterFunc(list, CompletionFilter, edit, 0);
    if (ListBox::GetColumnCount(list) > 0)
        ListBox::SetColumnSort(list, 1, ListBox::ColumnSlotOf(list, 0));
    ListBox::SetCompareFunc(list, CompletionCompare, nullptr);
    ListBox::SetOption(list, LBO_SCROLL_WHEN_HIDDEN, 1);
    ListBox::SetScrollMode(list, 1);
    Glyph::SetHandlerOverride(list, CompletionListHandler);
    d = Data(edit);
    d->completionList = list;
    Glyph::SetUserB(list, reinterpret_cast<intptr_t>(edit));
    Glyph::AppendChild(list, container);
    if (Glyph::GetParent(list) != container) {
        if ((d = Data(edit)))
            d->completionList = nullptr;
        Glyph::Free(list);
        return;
    }
    for (Glyph* bar : {ViewCtrl::GetVScrollBar(list), ViewCtrl::GetHScrollBar(list)}) {
        Glyph::Enable(bar, 0);
        edit_detail::Send(bar, GM_DISABLED);
    }
    Glyph::Show(list, 0);
}

Glyph* Edit::AddCompletion(Glyph* edit, const char* text) {
    const EditData* d = Data(edit);
    return d ? ListBox::AddTextRow(d->completionList, text) : nullptr;
}

Glyph* Edit::RemoveCompletion(Glyph* edit, const char* text) {
    const EditData* d = Data(edit);
    if (!d || !d->completionList || !text)
        return nullptr;
    for (int32_t i = 0, n = ListBox::GetRowCount(d->completionList); i < n; ++i) {
        const char* entry = FirstCellText(ListBox::GetRow(d->completionList, i));
        if (entry && strcmp(entry, text) == 0)
            return ListBox::DetachRow(d->completionList, i);
    }
    return nullptr;
}

void Edit::ClearCompletions(Glyph* edit) {
    if (const EditData* d = Data(edit))
        ListBox::DeleteAllRows(d->completionList);
}

void Edit::RefreshCompletion(Glyph* edit) {
    EditData* d = Data(edit);
    if (!d || !d->completionList)
        return;
    // The typed prefix: the text up to the first selected character (a completion fills the rest in selected).
    char typed[kPrefixChars + 1] = {};
    GetText(edit, typed, int32_t(sizeof typed));
    uint8_t styles[kPrefixChars] = {};
    Glyph* line = GetLine(edit, 0);
    const int32_t count = std::min(String::GetLength(line), int32_t(strlen(typed)));
    String::GetStyles(line, styles, 0, count);
    for (int32_t i = 0; i < count; ++i)
        if (styles[i] & STR_SELECTED) {
            typed[i] = 0;
            break;
        }
    if (EqualNoCase(typed, d->completionPrefix))
        return;
    memcpy(d->completionPrefix, typed, sizeof d->completionPrefix);

    Glyph* list = d->completionList;
    GlyphWatch watch(list);
    Glyph::SetUserA(list, 0);
    const int32_t h = std::min(ListBox::Refilter(list), kMaxListHeight);
    if (!watch)
        return;
    ListBox::Resort(list);
    if (!watch || !(d = Data(edit)))
        return;
    Glyph::Resize(list, std::min(edit->width, kMaxListWidth), h + kListGap);
    // Under the edit control that holds the Edit (its great-grandparent), when there is one.
    if (Glyph* control = Glyph::GetParent(Glyph::GetParent(Glyph::GetParent(edit))))
        Glyph::Move(list, control->x, control->y + edit->height + kListGap);
    if (!watch)
        return;
    Glyph::Show(list, h != 0 ? 1 : 0);
    Glyph::BringToFront(list);
    ViewCtrl::ScrollToTop(list);
}

int32_t Edit::CompletionFilter(Glyph* list, Glyph* row, void* data, int32_t) {
    EditData* d = Data(static_cast<Glyph*>(data));
    const char* text = FirstCellText(row);
    bool offered = false;
    if (d && d->completionPrefix[0] && text && *text && Glyph::GetUserA(list) < kMaxOffered) {
        char lowered[kPrefixChars + 1] = {};
        for (int32_t i = 0; i < kPrefixChars && text[i]; ++i)
            lowered[i] = Lower(text[i]);
        for (char* p = d->completionPrefix; *p; ++p)
            *p = Lower(*p);
        offered = strncmp(lowered, d->completionPrefix, strlen(d->completionPrefix)) == 0;
    }
    if (offered) {
        Glyph::SetUserA(list, Glyph::GetUserA(list) + 1);
        return 0;
    }
    Glyph::SetSelected(row, 0);
    return 1;
}

int32_t Edit::CompletionCompare(Glyph*, Glyph* a, Glyph* b, void*, int32_t) {
    const char* x = FirstCellText(a);
    const char* y = FirstCellText(b);
    if (!x || !y)
        return 0;
    const int r = strcmp(x, y);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int32_t Edit::CompletionListHandler(Glyph* list, GlyphMessage* message) {
    if (message && message->code == GM_LIST_SELECTION) {
        GlyphWatch watch(list);
        Glyph* edit = EditOf(list);
        GlyphWatch editWatch(edit);
        // Copied: the Edit's own notifications refilter and resort the list while the text goes in.
        const char* chosen = FirstCellText(ListBox::GetRow(list, int32_t(message->args[1])));
        const std::string text = chosen ? chosen : "";
        if (edit) {
            DeleteSelection(edit);
            if (editWatch && !text.empty()) {
                const int32_t column = GetCaretColumn(edit);
                SetText(edit, text.c_str());
                if (editWatch)
                    SelectRange(edit, 0, 0, column, int32_t(text.size()));
                if (editWatch)
                    NotifyEdited(edit);
                if (editWatch)
                    NotifyChanged(edit, ER_SELECTION);
            }
        }
        if (!watch)
            return 1;
    } else if (message && message->code == GM_CREATED) {
        // Only a copy (Glyph::Create from a template) hears its creation here: it serves no Edit, and the Edit's
        // free cuts only the original's link, so the copy drops the Edit at once.
        Glyph::SetUserB(list, 0);
        ListBox::SetFilterFunc(list, CompletionFilter, nullptr, 0);
    } else if (message && message->code == GM_DESTROYING) {
        if (Glyph* edit = EditOf(list))
            Data(edit)->completionList = nullptr;
    }
    return ListBox::HandleMessage(list, message);
}

namespace edit_detail {

void ForgetCompletionList(EditData* d) {
    Glyph* list = d->completionList;
    if (!list)
        return;
    d->completionList = nullptr;
    Glyph::SetUserB(list, 0);
    ListBox::SetFilterFunc(list, Edit::CompletionFilter, nullptr, 0);
    Glyph::Show(list, 0);
}

bool CompletionShown(const EditData* d) {
    return Shown(d->completionList);
}

void StepCompletion(EditData* d, int32_t direction) {
    Glyph* list = d->completionList;
    const int32_t count = ListBox::GetRowCount(list);
    if (count <= 0)
        return;
    const int32_t selected = ListBox::GetSelectedIndex(list);
    int32_t next = 0;
    if (direction < 0)
        next = selected <= 0 ? count - 1 : selected - 1;
    else
        next = selected < 0 || selected + 1 >= count ? 0 : selected + 1;
    ListBox::SetRowSelected(list, next, 1);
}

}  // namespace edit_detail
