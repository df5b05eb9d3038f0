// UIMgr::SaveWindowLayout: the character's layout file written anew from the live windows, keeping the file's own
// values for the windows that do not exist and the lines whose writers are not registered.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/list.h"
#include "gui/windows/game_window.h"
#include "platform/os/path.h"
#include "ui/chat_link.h"
#include "ui/layout_keys.h"
#include "ui/layout_writers.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/window_layout.h"

namespace {

// A tab with a title that its settings keep too: a chat window that only shows the default name has none to save.
bool HasTitle(IChatManager& chat, GameWindow* window) {
    // Zero-filled, so a window that writes no title reads as having an empty one.
    char title[128] = {};
    window->GetTitle(title, sizeof title);
    ChatWindowSettings settings;
    chat.GetChatWindowSettings(window, &settings);
    // Both names must be present: a title on the window with an empty name in its settings counts
    // as unnamed, and so does the reverse.
    return title[0] != '\0' && settings.name[0] != '\0';
}

// The chat windows in writer order: each group once, its member at position 0 first, then the others from the last
// to position 1 without the unnamed ones.
std::vector<GameWindow*> ChatWindowsInWriterOrder(IChatManager& chat) {
    std::vector<GameWindow*> order;
    std::vector<GameWindow*> groupsDone;
    const int32_t count = chat.ChatWindowCount();
    for (int32_t i = 0; i < count; ++i) {
        GameWindow* window = chat.ChatWindowAt(i);
        if (!window)
            continue;
        GameWindow* leader = window->leader;
        // A window outside any tab group is taken as it stands, without the title test that
        // applies to the later members of a group.
        if (!leader || !leader->tabs) {
            order.push_back(window);
            continue;
        }
        // Every member leads to the same leader, so the group is written when its first member
        // turns up and skipped for the others.
        if (std::find(groupsDone.begin(), groupsDone.end(), leader) != groupsDone.end())
            continue;
        groupsDone.push_back(leader);
        const int32_t members = leader->tabs->count;
        // The member at position 0 is kept even without a title, as it stands for the group's
        // place.
        if (GameWindow* first = GameWindow::GetTabMemberAt(leader, 0))
            order.push_back(first);
        // Runs backwards to position 1: a group of A, B and C at positions 0, 1 and 2 gives A, C,
        // B. A group of one member skips the loop.
        for (int32_t at = members - 1; at >= 1; --at) {
            GameWindow* member = GameWindow::GetTabMemberAt(leader, at);
            if (member && HasTitle(chat, member))
                order.push_back(member);
        }
    }
    return order;
}

// Either writer may be null, which means that the window has nothing of that kind registered.
struct LayoutWriterRow {
    LayoutExtrasWriter extras = nullptr;
    LayoutLinesWriter lines = nullptr;
};
// One row per UiWin value, shared by the whole program. Registrations outlive a single UI manager
// and go only through ClearLayoutWriters or a new registration.
LayoutWriterRow g_writers[kUiWinCount];

// Gives null for UiWin::kCount and anything else outside the table, so the callers need no range
// check of their own.
const LayoutWriterRow* WriterRow(UiWin which) {
    const int index = static_cast<int>(which);
    return index >= 0 && index < kUiWinCount ? &g_writers[index] : nullptr;
}

}  // namespace

void RegisterLayoutWriter(UiWin which, LayoutExtrasWriter extras, LayoutLinesWriter lines) {
    const int index = static_cast<int>(which);
    if (index >= 0 && index < kUiWinCount)
        g_writers[index] = {extras, lines};
}

void ClearLayoutWriters() {
    for (LayoutWriterRow& row : g_writers)
        row = {};
}

void SaveRegisteredExtras(UiWin which, GameWindow* window, WindowLayout* layout) {
    const LayoutWriterRow* row = WriterRow(which);
    if (row && row->extras && window && layout)
        row->extras(window, layout);
}

// The result tells whether a writer ran, not whether it added text. On true the saving code
// replaces the file's lines, even with an empty string.
bool WriteRegisteredLines(UiWin which, GameWindow* window, std::string* out) {
    const LayoutWriterRow* row = WriterRow(which);
    if (!row || !row->lines || !window || !out)
        return false;
    row->lines(window, out);
    return true;
}

void UIMgr::FillLayoutFromWindows(WindowLayout& layout) {
    const UiWindowCallTable& calls = UiWindowCalls();
    for (int i = 0; i < kLayoutKeyRowCount; ++i) {
        const LayoutKeyRow& row = kLayoutKeyRows[i];
        // Only the window rows of the key table name a UiWin. The other kinds have no window to
        // ask.
        if (row.kind != LayoutRowKind::kWindow)
            continue;
        GameWindow* window = Window(row.window);
        if (!window)
            continue;
        // Written straight into the layout's own entry, so a window skipped above keeps the
        // placement read from the file.
        window->GetPlacement(layout.FindPlacement(row.key));
        if (calls.saveExtras)
            calls.saveExtras(row.window, window, &layout);
    }
    // The values a missing window would otherwise carry over.
    if (!Window(UiWin::kAttributes))
        layout.bs = 0;
    if (!Window(UiWin::kMissions))
        layout.ast = 0;
    if (!Window(UiWin::kWaypoints)) {
        layout.asw = 0;
        layout.csw = 0xFF;
    }
    if (chatManager_) {
        std::vector<ChatWindowSettings> chats;
        for (GameWindow* window : ChatWindowsInWriterOrder(*chatManager_)) {
            ChatWindowSettings settings;
            chatManager_->GetChatWindowSettings(window, &settings);
            // Read after the settings, so that the window's live placement is the one that stays.
            window->GetPlacement(&settings.placement);
            chats.push_back(settings);
        }
        // The saved chat windows are replaced as a whole, even by an empty list. Without a chat
        // manager this block is skipped and the file's own windows remain.
        layout.chatWindows = std::move(chats);
    }
    GameWindow* bars[2] = {Window(UiWin::kActionBar1), Window(UiWin::kActionBar2)};
    if (bars[0] || bars[1]) {
        std::vector<ActionBarSetting> settings;
        for (int i = 0; i < 2; ++i) {
            if (!bars[i])
                continue;
            ActionBarSetting setting;
            // ActionBar counts from 1, hence i + 1. Starting from the file's setting preserves
            // whatever the live bar does not report, and a bar new to the file starts at 2 rows of
            // 12.
            if (ActionBarSetting* read = layout.ActionBar(i + 1)) {
                setting = *read;
            } else {
                setting.rows = 2;
                setting.columns = 12;
            }
            if (calls.actionBarSetting)
                calls.actionBarSetting(bars[i], &setting);
            bars[i]->GetPlacement(&setting.placement);
            settings.push_back(setting);
        }
        // Replaced only after both bars are done, because ActionBar above still reads the old
        // list.
        layout.actionBars = std::move(settings);
    }
}

void UIMgr::SaveWindowLayout(const char* character) {
    // Offline nothing is written, so the character's existing file stays as it was.
    if (!character || !UiShellCall::Online())
        return;
    const UiWindowCallTable& calls = UiWindowCalls();
    GameWindow* firstBar = Window(UiWin::kActionBar1);
    // While no action bar exists the gate is open: the other windows' places are still worth keeping.
    if (firstBar && calls.actionBarReady && !calls.actionBarReady(firstBar))
        return;
    WindowLayout layout;
    LayoutReadTargets targets;
    UiShellCall::ScreenSize(&targets.screenWidth, &targets.screenHeight);
    // The old file is read first and the windows are laid over it. Without this step the values of
    // windows that do not exist now would be lost. The screen size has to be in targets before the
    // read.
    ReadWindowLayoutFile(character, &layout, targets);
    FillLayoutFromWindows(layout);

    LayoutWriteOptions options;
    options.screenWidth = targets.screenWidth;
    options.screenHeight = targets.screenHeight;
    options.guildWar = UiShellCall::Option(UiOption::kGuildWar);
    // The options hold pointers into this array, so it must live until FormatWindowLayout has
    // returned.
    std::string lines[static_cast<int>(LayoutLineKind::kCount)];
    auto replace = [&](LayoutLineKind kind) { options.lines[static_cast<int>(kind)] = &lines[static_cast<int>(kind)]; };
    if (chatManager_) {
        chatManager_->WriteChannelAndColourLines(&lines[static_cast<int>(LayoutLineKind::kChatChannel)]);
        replace(LayoutLineKind::kChatChannel);
        // The channel string already contains the colour lines. Pointing the colour kind at its
        // empty string keeps the file's old colour lines from being written as well.
        replace(LayoutLineKind::kChatColour);
    }
    if (calls.writeLines) {
        const GameWindow* secondBar = Window(UiWin::kActionBar2);
        if (firstBar) {
            std::string& out = lines[static_cast<int>(LayoutLineKind::kToolbar)];
            // Both bars share one string, the first bar's lines in front. The second bar is asked
            // only after the first bar's writer has run, and otherwise the file's toolbar lines
            // stay.
            if (calls.writeLines(UiWin::kActionBar1, firstBar, &out)) {
                if (secondBar)
                    calls.writeLines(UiWin::kActionBar2, Window(UiWin::kActionBar2), &out);
                replace(LayoutLineKind::kToolbar);
            }
        }
        const struct {
            UiWin window;
            LayoutLineKind kind;
        } kOwnLines[] = {{UiWin::kWaypoints, LayoutLineKind::kWaypoint},
                         {UiWin::kPack, LayoutLineKind::kPackTab},
                         {UiWin::kRecipes, LayoutLineKind::kRecipeFavourite},
                         {UiWin::kMissions, LayoutLineKind::kMissionTrack}};
        for (const auto& own : kOwnLines) {
            GameWindow* window = Window(own.window);
            // A missing window or writer leaves the kind unreplaced, so the file's lines of that
            // kind are carried over.
            if (window && calls.writeLines(own.window, window, &lines[static_cast<int>(own.kind)]))
                replace(own.kind);
        }
    }
    // The whole text is ready before the file is opened, since opening with "wb" empties it at
    // once.
    const std::string text = FormatWindowLayout(layout, options);
    char name[512];
    if (!WindowLayoutFileName(character, name, sizeof name))
        return;
    std::FILE* file = std::fopen(os::ResolvePath(name).c_str(), "wb");
    if (!file)
        return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}
