// The guild window: its six rows, the Save/Cancel state of its three editors, the rank grid and the permission panel,
// the changes sent through the guild manager and the guild commands, and the one retry of a change the manager could
// not send at once.
#include "ui/social/guild_wnd.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/edit_controls.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/widgets/wnd.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_placement.h"
#include "gui/windows/window_services.h"
#include "ui/social/guild_commands.h"
#include "ui/social/guild_local.h"
#include "ui/social/guild_window_local.h"
#include "ui/ui_shell.h"

namespace {

using guild_detail::Termed;

// Rebuilds what the window shows from the guild manager through Refresh, which asks for the name,
// the information and the roster and stops while the name or roster is outstanding; OnGuildEvent
// starts it again when news arrives. Refresh then derives the player's rights, fills the grid and
// calls UpdateLowerEditors, which picks the panels for the selected rank and lays the window out.
// OnEvent turns edits, selections and clicks into editor states and requests. A rank change the
// manager does not take sets a pending flag and disables the grid until the idle event lets Resend
// try once more.
constexpr int32_t kDefaultY = 100;
constexpr int32_t kMinContentWidth = 420;
// The margins are totals for both sides: Relayout starts the rows at half of them, 10 and 8, and
// adds the whole to the client size.
constexpr int32_t kSpacingX = 8, kSpacingY = 12, kMarginX = 20, kMarginY = 16;
constexpr int kVirtualControl = 17, kVirtualEnd = 35, kVirtualDown = 40;

// The permission columns of the rank grid and the boxes of the panel, in their order; the last two only with guild
// wars. Promote stands for promote and demote together.
constexpr int kColumnBits[] = {kPermDescription, kPermMotd, kPermRankNames,    kPermRankPermissions,
                               kPermInvite,      kPermKick, kPermPromote,      kPermVaultAdd,
                               kPermVaultTake,   kPermChat, kPermOfficersChat, kPermManageWargroup,
                               kPermJoinWargroup};
// Entry i becomes boxes[i], so this order is the order on screen. The two war permissions have to
// stay last, here and in kColumnBits, because kWarBits drops them by shortening the count from 13
// to 11.
constexpr int kBoxBits[] = {kPermDescription,  kPermMotd,           kPermRankNames,   kPermRankPermissions, kPermInvite,
                            kPermKick,         kPermPromote,        kPermVaultAdd,    kPermVaultTake,       kPermChat,
                            kPermOfficersChat, kPermManageWargroup, kPermJoinWargroup};
constexpr int kWarBits = 2;

struct InfoColumn {
    const char* picture;
    const char* tooltip;
};
// FillGridRow builds its cells in this order and takes the pictures of entries 1 and 2 by index,
// so a change here needs the same change there.
const InfoColumn kInfoColumns[] = {
    {"guild_numMem", "Number of members"},
    {"guild_canName", "You can change the name of this rank"},
    {"guild_canSet", "You can set the permissions of this rank"},
};

using guild_ui::Mgr;

int32_t TextWidth(const char* text) {
    Glyph* probe = String::CreateWithText(text);
    // Without a probe the width is estimated at 7 pixels a character: "Rank Name:" has 10
    // characters and gives 70.
    if (!probe)
        return int32_t(std::strlen(text)) * 7;
    const int32_t w = String::GetTextWidth(probe);
    Glyph::Free(probe);
    return w;
}

int32_t LineHeight() {
    Glyph* probe = String::CreateWithText("Ag");
    if (!probe)
        return 14;
    const int32_t h = String::GetTextHeight(probe);
    Glyph::Free(probe);
    return h > 0 ? h : 14;
}

Glyph* Text(Glyph* parent, const char* text, int32_t x, int32_t y, int32_t w, int32_t h) {
    Glyph* s = CreateControl(parent, StringClassId, w, h, x, y, -1, Termed(text, false).c_str(), nullptr, nullptr);
    if (s)
        String::SetColor(s, 255, 255, 255, 255);
    return s;
}

Glyph* Cell(const char* text) {
    Glyph* s = String::CreateWithText(text ? text : "");
    if (s)
        WindowService::ApplyTextColor(s, GuildWnd::kShownColour);
    return s;
}

Glyph* PictureCell(const char* picture, bool shown) {
    // A permission that is not held still gets an empty cell, otherwise the cells after it would
    // slide into the wrong columns.
    if (!shown)
        return String::CreateWithText("");
    return CreateControl(nullptr, PictureClassId, 0, 0, 0, 0, -1, picture, nullptr, nullptr);
}

Glyph* InnerEdit(Glyph* field) {
    if (!field)
        return nullptr;
    Glyph* inner = MLEdit::GetEdit(field);
    // Read-only state, word wrap, line length and text colour are set on the edit inside the
    // field; a field that reports no inner edit is used itself.
    return inner ? inner : field;
}

bool FromControl(const intptr_t* args, const Glyph* control) {
    // The sender is in args[1]. Descendants count as well, because a message can come from a part
    // of the control, such as the picture inside a permission box. Null args or a null control
    // give false, so callers need no check of their own.
    const Glyph* source = args ? ArgGlyph(args[1]) : nullptr;
    return source && control && (source == control || Glyph::IsDescendantOf(source, control));
}

}  // namespace

// ---- Build -----------------------------------------------------------------------------------------------------

bool GuildWnd::Create(GuildWnd* w, Glyph* parent, const WindowPlacement* placement) {
    WindowPlacement p{};
    if (placement)
        p = *placement;
    // A missing placement or a negative coordinate means the default place: on a screen 800 wide x
    // is (800 - 100) / 4 = 175, and y is 100.
    if (!placement || p.x < 0 || p.y < 0) {
        int32_t sw = 800, sh = 600;
        UiShellCall::ScreenSize(&sw, &sh);
        p.x = std::max(0, (sw - 100) / 4);
        p.y = kDefaultY;
    }
    // This is just a starting size, 440 x 400 by default; Relayout sets the client size from the
    // arranged rows.
    if (p.width <= 0 || p.height <= 0) {
        p.width = kMinContentWidth + kMarginX;
        p.height = 400;
    }
    if (!BuildFrame(w, parent, kFrameId, kFrameFlags, &p, Termed("Guild Ranks", false).c_str()))
        return false;
    // This has to be known before Build, which uses it to decide how many permission columns and
    // boxes exist.
    w->guildWars = GuildWarsEnabled();
    w->Build();
    // The window starts hidden with the state Reset gave it; showing it later runs Refresh, which
    // loads the guild's data.
    w->GameWindow::Show(false, false);
    return true;
}

void GuildWnd::Build() {
    line_ = LineHeight();
    // The grid's width decides the rows': the rank column, the three information columns and the permissions'.
    labelWidth_ = std::max(TextWidth("Guild Name:"), TextWidth("Rank Name:"));
    // The grid comes before the other rows because contentWidth_, which they are all built with,
    // depends on it. Column widths adding up to 500 give a content width of 520, while a sum of
    // 400 or less stays at the minimum of 420.
    const int32_t gridWidth = BuildGrid();
    contentWidth_ = std::max(kMinContentWidth, gridWidth + 20);
    if (grid)
        Glyph::Resize(grid, contentWidth_, 6 * (line_ + 6) + 4);

    Glyph* namePanel = CreateChildGlyph(GlyphClassId, client, contentWidth_, 2 * line_, 0, 0, -1);
    nameLabel = Text(namePanel, "Guild Name:", 0, 0, labelWidth_, line_);
    nameText = Text(namePanel, "", labelWidth_ + 4, 0, contentWidth_ - labelWidth_ - 4, line_);
    BuildTextEditor(editors[kDescription], false);
    BuildTextEditor(editors[kMotd], true);
    BuildRankNameEditor();
    BuildPermissionPanel();

    Glyph* rows[kRowCount] = {namePanel, editors[kDescription].panel, editors[kMotd].panel,
                              grid,      editors[kRankName].panel,    permissionPanel};
    for (int32_t r = 0; r < kRowCount; ++r)
        layout_.SetCell(uint32_t(r), 0, rows[r], kGridAlignStart, kGridAlignStart, 0);
    layout_.columnSpacing = kSpacingX;
    layout_.rowSpacing = kSpacingY;
    // Reset also does the first layout, through UpdateLowerEditors and Relayout, so it runs after
    // each row has its cell.
    Reset();
}

void GuildWnd::BuildTextEditor(Editor& e, bool withPicture) {
    const int32_t height = 12 * line_;
    e.panel = CreateChildGlyph(GlyphClassId, client, contentWidth_, height, 0, 0, -1);
    int32_t top = line_ / 4;
    if (withPicture) {
        motdPicture = CreateControl(e.panel, PictureClassId, 0, 0, 0, 0, -1, "guild_MOTD", nullptr, nullptr);
        top = (motdPicture ? Glyph::GetHeight(motdPicture) : 0) + 2;
    }
    const int32_t buttonWidth = TextWidth("  Cancel  ");
    const int32_t buttonHeight = line_ * 4 / 3;
    // With a line height of 14 and no picture, the panel is 168 high and the field 147, starting
    // at 3. Save covers 3 to 21 and Cancel starts at 3 + 28 - 3 = 28, which leaves 7 pixels
    // between them.
    e.field = CreateControl(e.panel, MLEditClassId, contentWidth_ - buttonWidth - 2, line_ * 21 / 2, 0, top, -1, "",
                            nullptr, nullptr);
    if (Glyph* inner = InnerEdit(e.field))
        Edit::SetWordWrap(inner, 1);
    e.save = CreateControl(e.panel, ButtonClassId, buttonWidth, buttonHeight, contentWidth_ - buttonWidth, top, -1,
                           "Save", nullptr, nullptr);
    e.cancel = CreateControl(e.panel, ButtonClassId, buttonWidth, buttonHeight, contentWidth_ - buttonWidth,
                             top + 2 * line_ - line_ / 4, -1, "Cancel", nullptr, nullptr);
}

void GuildWnd::BuildRankNameEditor() {
    Editor& e = editors[kRankName];
    const int32_t height = line_ * 3 / 2;
    e.panel = CreateChildGlyph(GlyphClassId, client, contentWidth_, height, 0, 0, -1);
    Text(e.panel, "Rank Name:", 0, (height - line_) / 2, labelWidth_, line_);
    const int32_t cancelWidth = TextWidth(" Cancel ");
    const int32_t saveWidth = TextWidth("  Save  ");
    const int32_t buttonHeight = line_ * 4 / 3;
    const int32_t fieldX = labelWidth_ + 2;
    // The 4 pixels taken off are two gaps of 2, one between the field and Save and one between
    // Save and Cancel, which sits at the right edge.
    e.field = CreateControl(e.panel, SLEditClassId, contentWidth_ - fieldX - cancelWidth - saveWidth - 4, line_ + 4,
                            fieldX, 0, -1, "", nullptr, nullptr);
    if (Glyph* inner = InnerEdit(e.field))
        Edit::SetMaxLineLength(inner, kRankNameLimit);
    e.cancel = CreateControl(e.panel, ButtonClassId, cancelWidth, buttonHeight, contentWidth_ - cancelWidth, 0, -1,
                             "Cancel", nullptr, nullptr);
    e.save = CreateControl(e.panel, ButtonClassId, saveWidth, buttonHeight, contentWidth_ - cancelWidth - 2 - saveWidth,
                           0, -1, "Save", nullptr, nullptr);
}

int32_t GuildWnd::BuildGrid() {
    grid =
        CreateControl(client, ListBoxClassId, kMinContentWidth, 6 * (line_ + 6), 0, 0, -1, nullptr, nullptr, nullptr);
    if (!grid)
        return kRankColumnWidth;
    int32_t total = kRankColumnWidth;
    const int32_t permissionColumns = int32_t(std::size(kColumnBits)) - (guildWars ? 0 : kWarBits);
    // The rank column, the three information columns and the permissions make 17 columns with
    // guild wars and 15 without. FillGridRow has to produce the same number of cells.
    const int32_t columns = 1 + int32_t(std::size(kInfoColumns)) + permissionColumns;
    ListBox::SetColumnCount(grid, columns);
    ListBox::SetColumnTitle(grid, 0, Termed("Rank", false).c_str());
    ListBox::SetColumnWidth(grid, 0, kRankColumnWidth);
    ListBox::LockColumnWidth(grid, 0);
    auto header = [this, &total](int32_t column, const char* picture, const char* tooltip) {
        Glyph* g =
            CreateControl(nullptr, PictureClassId, 0, 0, 0, 0, -1, picture, nullptr, Termed(tooltip, false).c_str());
        // The column is as wide as its picture, or 20 when the picture is missing or has no width.
        // The widths add up in total, from which Build takes the content width.
        const int32_t width = g && Glyph::GetWidth(g) > 0 ? Glyph::GetWidth(g) : 20;
        // The header button takes the picture (it needs a title first); one it did not take is freed here.
        ListBox::SetColumnTitle(grid, column, "");
        if (g && !ListBox::SetColumnHeaderGlyph(grid, column, g))
            Glyph::Free(g);
        ListBox::SetColumnWidth(grid, column, width);
        ListBox::LockColumnWidth(grid, column);
        total += width;
    };
    int32_t column = 1;
    for (const InfoColumn& c : kInfoColumns)
        header(column++, c.picture, c.tooltip);
    for (int32_t i = 0; i < permissionColumns; ++i) {
        const GuildPermissionRow* row = GuildPermission::Find(kColumnBits[i]);
        header(column++, row ? row->smallIcon : "", row ? row->plainText : "");
    }
    return total;
}

void GuildWnd::BuildPermissionPanel() {
    // The panel starts at 0 x 0 and its boxes all at the origin; UpdateLowerEditors places them
    // and sizes the panel once a rank is selected whose permissions the player may set.
    permissionPanel = CreateChildGlyph(GlyphClassId, client, 0, 0, 0, 0, -1);
    boxCount = int32_t(std::size(kBoxBits)) - (guildWars ? 0 : kWarBits);
    for (int32_t i = 0; i < boxCount; ++i) {
        const GuildPermissionRow* row = GuildPermission::Find(kBoxBits[i]);
        const std::string tooltip = Termed(row ? row->plainText : "", false);
        PermissionBox& b = boxes[i];
        b.bit = kBoxBits[i];
        b.box = CreateControl(permissionPanel, CheckBoxClassId, kBoxWidth, kBoxHeight, 0, 0, -1, nullptr, nullptr,
                              tooltip.c_str());
        // The large picture beside the box; it carries the permission's text as its tooltip as well.
        if (b.box)
            CreateControl(b.box, PictureClassId, 0, 0, 20, 0, -1, row ? row->largeIcon : "", nullptr, tooltip.c_str());
    }
}

// ---- Window slots ----------------------------------------------------------------------------------------------

void GuildWnd::Show(bool show, bool playSound) {
    GameWindow::Show(show, playSound);
    if (show)
        Refresh();
}

bool GuildWnd::WantsKey(Glyph* focus, int32_t key, bool* forTextField) {
    // Control and the keys from End to Down (35 to 40: End, Home and the arrows) are claimed for
    // the text fields whatever has the focus; the rest is left to GameWindow.
    if (key == kVirtualControl || (key >= kVirtualEnd && key <= kVirtualDown)) {
        if (forTextField)
            *forTextField = true;
        return true;
    }
    return GameWindow::WantsKey(focus, key, forTextField);
}

int32_t GuildWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    if (message == GM_EDITED) {
        // The first edit of a field the player may change switches its Save and Cancel on. While
        // editing is set, Refresh and UpdateLowerEditors leave the field's text alone, so guild
        // news cannot overwrite what is being typed.
        for (Editor& e : editors)
            if (FromControl(args, e.field) && !e.editing && e.mayEdit) {
                e.editing = true;
                ApplyEditorState(e);
            }
        return GameWindow::OnEvent(g, message, args);
    }
    if (message == GM_LIST_SELECTION && FromControl(args, grid)) {
        const int32_t row = int32_t(args[2]);
        const int32_t before = selectedRank;
        selectedRank = row;
        // A cleared selection (-1) is not remembered, so Refresh can select the same rank again
        // after it has rebuilt the rows.
        if (row >= 0)
            lastSelectedRank = row;
        // Editing must end before UpdateLowerEditors runs, because that loads the new rank's name
        // only into a field that is not being edited.
        if (before != row && before >= 0)
            EndRankNameEditing();
        UpdateLowerEditors();
        return 1;
    }
    if (message != GM_CLICKED || !args)
        return GameWindow::OnEvent(g, message, args);
    for (int32_t id = 0; id < kEditorCount; ++id) {
        Editor& e = editors[id];
        const bool save = FromControl(args, e.save);
        if (!save && !FromControl(args, e.cancel))
            continue;
        if (save && id == kRankName) {
            Rename();
            // A rename that is still pending keeps editing set: Resend reads the name from the
            // field again, and a refresh in between must not replace it.
            if (!renamePending)
                e.editing = false;
        } else if (save) {
            std::string text = FieldText(e.field);
            // The text is cut to kTextLimit bytes before it is sent; the field itself keeps what
            // was typed.
            if (text.size() > size_t(kTextLimit))
                text.resize(size_t(kTextLimit));
            if (GuildCommands* c = GuildCommands::Current())
                id == kDescription ? c->SetDescription(text.c_str()) : c->SetMotd(text.c_str());
            e.editing = false;
        } else {
            // Editing is cleared first, since Refresh skips fields being edited and would
            // otherwise leave the abandoned text in place.
            e.editing = false;
            Refresh();
        }
        ApplyEditorState(e);
        return 1;
    }
    // There is no Save button for permissions: each click on a box sends the rank's whole
    // permission word.
    for (int32_t i = 0; i < boxCount; ++i)
        if (FromControl(args, boxes[i].box)) {
            SavePermissions();
            return 1;
        }
    return GameWindow::OnEvent(g, message, args);
}

// The result is true only when Resend got a pending change out on the idle event; each other event
// returns false, whether it refreshed the window or not.
bool GuildWnd::OnGuildEvent(const GuildEvent& event) {
    switch (event.kind) {
        case kGuildEventIdle:
            return Resend();
        case kGuildEventNames:
            // Names matter just while Refresh is held up by the guild's own name; at other times
            // the event is ignored.
            if (waitingForName)
                Refresh();
            return false;
        case kGuildEventInfo:
        case kGuildEventMemberAdded:
        case kGuildEventOwnRank:
            Refresh();
            return false;
        case kGuildEventRoster:
            if (GuildMgr* m = Mgr(); m && event.words[0] == m->OwnGuildId())
                Refresh();
            return false;
        case kGuildEventDisbanded:
            Reset();
            return false;
        case kGuildEventLeft:
            if (event.words[0] == 0)
                Reset();
            return false;
        default:
            return false;
    }
}

// ---- State ------------------------------------------------------------------------------------------------------

std::string GuildWnd::FieldText(Glyph* field) {
    if (!field)
        return "";
    const int32_t n = MLEdit::GetTextLength(field);
    // One byte more than the reported length leaves room for the terminating zero; the string is
    // then cut at the first zero, so the result holds the text alone. A negative length counts as
    // 0.
    std::string s(size_t(std::max(n, 0)) + 1, '\0');
    MLEdit::GetText(field, s.data(), int32_t(s.size()));
    s.resize(std::strlen(s.c_str()));
    return s;
}

void GuildWnd::SetName(const char* text, int32_t colour) {
    if (!nameText)
        return;
    String::SetText(nameText, Termed(text, false).c_str());
    WindowService::ApplyTextColor(nameText, colour);
}

void GuildWnd::PlaceEditorButtons(Editor& e, int32_t width) {
    if (!e.panel || !e.save || !e.cancel)
        return;
    Glyph::Resize(e.panel, width, Glyph::GetHeight(e.panel));
    const int32_t cancelWidth = Glyph::GetWidth(e.cancel);
    if (&e == &editors[kRankName]) {
        Glyph::Move(e.cancel, width - cancelWidth, e.cancel->y);
        Glyph::Move(e.save, width - cancelWidth - 2 - Glyph::GetWidth(e.save), e.save->y);
    } else {
        Glyph::Move(e.save, width - Glyph::GetWidth(e.save), e.save->y);
        Glyph::Move(e.cancel, width - cancelWidth, e.cancel->y);
    }
}

// Brings the field and its buttons in line with mayEdit and editing, so it has to be called after
// either flag changes. The field's width is worked out from the positions of Save and Cancel: with
// Save at 350 and the field at 80, it becomes 350 - 2 - 80 = 268.
void GuildWnd::ApplyEditorState(Editor& e) {
    if (!e.field)
        return;
    if (Glyph* inner = InnerEdit(e.field))
        Edit::SetReadOnly(inner, e.mayEdit ? 0 : 1);
    const bool buttons = e.mayEdit && e.editing;
    for (Glyph* b : {e.save, e.cancel})
        if (b)
            Glyph::Show(b, buttons ? 1 : 0);
    // With the buttons the field ends 2 pixels left of Save, without them it reaches Cancel's right end.
    const int32_t right = buttons && e.save ? e.save->x - 2 : (e.cancel ? e.cancel->x + Glyph::GetWidth(e.cancel) : 0);
    Glyph::Resize(e.field, std::max(right - e.field->x, 10), Glyph::GetHeight(e.field));
}

void GuildWnd::EndRankNameEditing() {
    editors[kRankName].editing = false;
    ApplyEditorState(editors[kRankName]);
}

void GuildWnd::Reset() {
    waitingForName = false;
    // With ownRank at -1, UpdateLowerEditors treats no rank as selectable and hides both lower
    // panels.
    selectedRank = lastSelectedRank = ownRank = -1;
    mayRename = maySetPermissions = false;
    // Pending changes are dropped, so a rename meant for the former guild is not sent by a later
    // idle event. The grid is enabled again below because a pending change may have disabled it.
    renamePending = permissionsPending = false;
    SetName("You are not in a guild", 0);
    for (Editor& e : editors) {
        e.mayEdit = false;
        if (!e.editing && e.field && &e != &editors[kRankName])
            MLEdit::SetText(e.field, "");
        e.editing = false;
    }
    if (grid) {
        ListBox::DeleteAllRows(grid);
        Glyph::Enable(grid, 1);
    }
    for (Editor& e : editors)
        ApplyEditorState(e);
    UpdateLowerEditors();
}

void GuildWnd::Refresh() {
    GuildMgr* m = Mgr();
    if (!m || m->OwnGuildId() == 0) {
        Reset();
        return;
    }
    const int32_t id = m->OwnGuildId();
    // A result other than 0 means the name is not at hand yet. The window keeps what it shows, and
    // waitingForName lets the names event call Refresh again.
    if (m->RequestGuildName(id) != 0) {
        waitingForName = true;
        return;
    }
    waitingForName = false;
    m->RequestGuildInfo(id);
    // The rows count members per rank, so they wait for the roster; its event for the player's own
    // guild brings control back here.
    if (m->RequestRoster(id) != 0)
        return;
    selectedRank = -1;
    ownRank = 0;
    // Rights are withdrawn first and granted again only from full guild information, so a return
    // halfway leaves the editors read-only.
    mayRename = maySetPermissions = false;
    for (Editor& e : editors)
        e.mayEdit = false;
    const GuildNameRecord* name = m->GetGuildName(id);
    SetName(name ? name->name : "", kShownColour);
    const GuildInfo* info = m->GetGuildInfo(id);
    const char* texts[2] = {info ? info->description : "", info ? info->motd : ""};
    for (int32_t i = kDescription; i <= kMotd; ++i) {
        Editor& e = editors[i];
        if (e.editing || !e.field)
            continue;
        MLEdit::SetText(e.field, texts[i]);
        if (Glyph* inner = InnerEdit(e.field))
            WindowService::ApplyTextColor(inner, kShownColour);
    }
    if (grid)
        ListBox::DeleteAllRows(grid);
    // Without full information there are no ranks to list: the grid stays empty, the editors are
    // locked and the lower panels are updated, until an information event refreshes the window.
    if (!info || !info->IsFull()) {
        for (Editor& e : editors)
            ApplyEditorState(e);
        UpdateLowerEditors();
        return;
    }
    uint32_t own = 0;
    int32_t index = 0;
    // If the own rank cannot be read, own stays 0 and no permission bit is set, so ownRank at 0
    // opens no editor.
    if (m->GetOwnRank(&own, &index))
        ownRank = index;
    editors[kDescription].mayEdit = GuildPermission::Test(own, kPermDescription);
    editors[kMotd].mayEdit = GuildPermission::Test(own, kPermMotd);
    mayRename = editors[kRankName].mayEdit = GuildPermission::Test(own, kPermRankNames);
    maySetPermissions = GuildPermission::Test(own, kPermRankPermissions);
    ApplyEditorState(editors[kDescription]);
    ApplyEditorState(editors[kMotd]);
    if (grid) {
        ListBox::BeginUpdate(grid);
        for (int32_t r = 0; r < kGuildRankCount; ++r)
            FillGridRow(*info, r, own);
        ListBox::EndUpdate(grid);
        // Rebuilding the rows lost the selection. The last rank chosen is selected again and
        // selectedRank is set by hand, so that the lower panels go on showing the same rank.
        if (lastSelectedRank >= 0 && lastSelectedRank < kGuildRankCount) {
            ListBox::SetRowSelectedQuiet(grid, lastSelectedRank, 1);
            selectedRank = lastSelectedRank;
        }
    }
    UpdateLowerEditors();
}

void GuildWnd::FillGridRow(const GuildInfo& info, int32_t rank, uint32_t own) {
    GuildMgr* m = Mgr();
    const uint32_t bits = info.ranks[rank].permissions;
    Glyph* cells[1 + std::size(kInfoColumns) + std::size(kColumnBits)] = {};
    int32_t n = 0;
    cells[n++] = Cell(info.ranks[rank].name);
    cells[n++] = Cell(std::to_string(m ? m->CountMembersOfRank(info.guildId, rank) : 0).c_str());
    // A lower index is a higher rank. The player may rename their own rank and those below it but
    // set permissions only below it: with ownRank 2, the name picture appears from rank 2 on and
    // the permission picture from rank 3 on. UpdateLowerEditors applies the same limits.
    cells[n++] = PictureCell(kInfoColumns[1].picture, GuildPermission::Test(own, kPermRankNames) && rank >= ownRank);
    cells[n++] =
        PictureCell(kInfoColumns[2].picture, GuildPermission::Test(own, kPermRankPermissions) && rank > ownRank);
    const int32_t permissionColumns = int32_t(std::size(kColumnBits)) - (guildWars ? 0 : kWarBits);
    for (int32_t i = 0; i < permissionColumns; ++i) {
        const GuildPermissionRow* row = GuildPermission::Find(kColumnBits[i]);
        cells[n++] = PictureCell(row ? row->smallIcon : "", GuildPermission::Test(bits, kColumnBits[i]));
    }
    if (Glyph* r = ListBox::BuildRow(grid, cells, n))
        ListBox::AppendRow(grid, r);
}

bool GuildWnd::RankNameEditorShown() const {
    return editors[kRankName].panel && Glyph::IsVisible(editors[kRankName].panel);
}

bool GuildWnd::PermissionPanelShown() const {
    return permissionPanel && Glyph::IsVisible(permissionPanel);
}

// Shows the rank name editor and the permission panel only for a selected rank the player may
// change, fills them from the manager's current information and lays the window out again. Without
// a manager, a guild or a selection both are hidden.
void GuildWnd::UpdateLowerEditors() {
    GuildMgr* m = Mgr();
    const GuildInfo* info = m && m->OwnGuildId() != 0 ? m->GetGuildInfo(m->OwnGuildId()) : nullptr;
    const bool ranked = info && selectedRank >= 0 && selectedRank < kGuildRankCount && ownRank >= 0;
    Editor& e = editors[kRankName];
    if (ranked && selectedRank >= ownRank && mayRename) {
        Glyph::Show(e.panel, 1);
        ApplyEditorState(e);
        if (!e.editing && e.field) {
            MLEdit::SetText(e.field, info->ranks[selectedRank].name);
            if (Glyph* inner = InnerEdit(e.field))
                WindowService::ApplyTextColor(inner, kShownColour);
        }
    } else if (e.panel) {
        Glyph::Show(e.panel, 0);
    }
    if (ranked && selectedRank > ownRank && maySetPermissions) {
        const uint32_t bits = info->ranks[selectedRank].permissions;
        Glyph::Show(permissionPanel, 1);
        for (int32_t i = 0; i < boxCount; ++i) {
            Glyph::Show(boxes[i].box, 1);
            CheckBox::SetChecked(boxes[i].box, GuildPermission::Test(bits, boxes[i].bit) ? 1 : 0);
            Glyph::Move(boxes[i].box, (i % kBoxesPerRow) * kBoxWidth, (i / kBoxesPerRow) * kBoxHeight);
        }
        // The division rounds up so that a last row that is only partly filled gets its full
        // height.
        const int32_t rows = (boxCount + kBoxesPerRow - 1) / kBoxesPerRow;
        Glyph::Resize(permissionPanel, std::min(boxCount, kBoxesPerRow) * kBoxWidth, rows * kBoxHeight);
    } else if (permissionPanel) {
        Glyph::Show(permissionPanel, 0);
        // Hiding also takes the panel back to 0 x 0, its size when built, before Relayout arranges
        // the rows.
        Glyph::Resize(permissionPanel, 0, 0);
    }
    Relayout();
}

void GuildWnd::Relayout() {
    if (!glyph || !client)
        return;
    // A minimised window is opened for the layout and minimised again afterwards, so that the new
    // size is applied to the open window.
    const bool minimised = Wnd::IsMinimized(glyph) != 0;
    if (minimised)
        ToggleMinimized();
    int32_t w = 0, h = 0;
    layout_.Arrange(kMarginX / 2, kMarginY / 2, &w, &h);
    // Rows measuring 420 x 300 give a client area of 440 x 316; the frame is set to the same
    // client size so that the two agree.
    Glyph::Resize(client, w + kMarginX, h + kMarginY);
    Frame::SetClientSize(glyph, w + kMarginX, h + kMarginY);
    if (minimised)
        ToggleMinimized();
}

// ---- Changes ---------------------------------------------------------------------------------------------------

uint32_t GuildWnd::PermissionWord() const {
    uint32_t word = 0;
    for (int32_t i = 0; i < boxCount; ++i) {
        if (!boxes[i].box || !CheckBox::IsChecked(boxes[i].box))
            continue;
        word |= 1u << boxes[i].bit;
        if (boxes[i].bit == kPermPromote)
            word |= 1u << kPermDemote;
    }
    if (!guildWars)
        word &= ~((1u << kPermJoinWargroup) | (1u << kPermManageWargroup));
    return word;
}

void GuildWnd::SavePermissions() {
    GuildMgr* m = Mgr();
    if (!m)
        return;
    // Any result but 1 means the change did not go out. Disabling the grid keeps the player from
    // selecting another rank, because Resend sends the boxes for whatever selectedRank is then.
    if (m->SetRankPermissions(selectedRank, PermissionWord()) != 1) {
        permissionsPending = true;
        if (grid)
            Glyph::Enable(grid, 0);
    }
}

void GuildWnd::Rename() {
    GuildMgr* m = Mgr();
    if (!m)
        return;
    std::string name = FieldText(editors[kRankName].field);
    // Only the first line counts as the name; without a line break find returns npos and substr
    // keeps the whole text.
    name = name.substr(0, name.find('\n'));
    if (m->SetRankName(selectedRank, name.c_str()) != 1) {
        renamePending = true;
        if (grid)
            Glyph::Enable(grid, 0);
    }
}

bool GuildWnd::Resend() {
    GuildMgr* m = Mgr();
    if (!m)
        return false;
    if (renamePending) {
        std::string name = FieldText(editors[kRankName].field);
        name = name.substr(0, name.find('\n'));
        const int result = m->SetRankName(selectedRank, name.c_str());
        // The flag is cleared whatever the result, which limits a change to one retry; the grid
        // and the editor are released in the same way.
        renamePending = false;
        if (grid)
            Glyph::Enable(grid, 1);
        EndRankNameEditing();
        // A rename that went out ends the call, so a permission change that is also pending waits
        // for the next idle event. If the rename failed, the permissions get their turn now.
        if (result == 1)
            return true;
    }
    if (permissionsPending) {
        const int result = m->SetRankPermissions(selectedRank, PermissionWord());
        permissionsPending = false;
        if (grid)
            Glyph::Enable(grid, 1);
        if (result == 1)
            return true;
    }
    return false;
}
