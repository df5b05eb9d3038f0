// The game windows' service entries the UI manager answers: the world-entered test and the tree lists' owning window.
#include "gui/windows/window_services.h"
#include "ui/ui_manager.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"

namespace {

// Fills in the service entries that game windows call to reach the UI manager's state. Tree list
// requests go to the actions window, which is looked up afresh on each call because the UI manager
// or the window may not exist. InstallUiWindowServices only stores the functions; the values are
// read when a window calls them.
constexpr uint8_t kStateInWorld = 11;

GameWindow* TreeListOwner() {
    UIMgr* ui = TheUIMgr();
    return ui ? ui->Window(UiWin::kActions) : nullptr;
}

}  // namespace

bool& TreeListContentSwitch() {
    static bool on = false;
    return on;
}

void InstallUiWindowServices() {
    WindowServices& s = Services();
    s.inWorld = [] { return UiShellCall::GameState() == kStateInWorld; };
    s.treeListContentSwitch = [] { return TreeListContentSwitch(); };
    // Without the owning window (or its answer) every section belongs to the current tab.
    s.treeListCurrentTabTag = [](TreeList*) -> int32_t {
        GameWindow* owner = TreeListOwner();
        auto tag = UiWindowCalls().treeListCurrentTabTag;
        // With only one of the two tag calls set, both service entries answer 0, so the tags still
        // agree.
        return owner && tag && UiWindowCalls().treeListSectionTag ? tag(owner) : 0;
    };
    s.treeListSectionTag = [](TreeList*, Glyph* innerList) -> int32_t {
        GameWindow* owner = TreeListOwner();
        auto tag = UiWindowCalls().treeListSectionTag;
        return owner && tag && UiWindowCalls().treeListCurrentTabTag ? tag(owner, innerList) : 0;
    };
    s.treeListFillSection = [](TreeList* list, TreeListSection* section) {
        GameWindow* owner = TreeListOwner();
        // Filling at once is preferred; without that call the owner is only marked, and with
        // neither call nothing happens.
        if (owner && UiWindowCalls().treeListFillSection)
            UiWindowCalls().treeListFillSection(owner, list, section);
        else if (owner && UiWindowCalls().treeListMarkRefresh)
            UiWindowCalls().treeListMarkRefresh(owner);
    };
    s.treeListMarkRefresh = [](TreeList*) {
        GameWindow* owner = TreeListOwner();
        if (owner && UiWindowCalls().treeListMarkRefresh)
            UiWindowCalls().treeListMarkRefresh(owner);
    };
}
