// The start menu's commands in the shell: each runs the handler its key binding runs (the photo command the movies'
// start command; help tips, marketplace and support their own handlers); a command without a handler runs nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/input_actions.h"
#include "app/start_menu_wiring.h"

namespace {

std::vector<std::string>& Ran() {
    static std::vector<std::string> ran;
    return ran;
}

TEST(StartMenuWiring, CommandsRunTheHandlersOfTheirKeyBindings) {
    ActionHandlers h{};
    h.ActionToggleGearWnd = [] { Ran().push_back("gear"); };
    h.ActionTogglePackWnd = [] { Ran().push_back("pack"); };
    h.ActionExitGame = [] { Ran().push_back("exit"); };
    h.ActionToggleOptionsWnd = [] { Ran().push_back("options"); };
    h.ActionToggleMapWnd = [] { Ran().push_back("map"); };
    h.TogglePhotoMode = [] { Ran().push_back("photo"); };
    h.ShowTipsPanel = [] { Ran().push_back("tips"); };
    h.OpenMarketplacePage = [] { Ran().push_back("marketplace"); };
    h.OpenSupportPage = [] { Ran().push_back("support"); };
    SetActionHandlers(h);
    const struct {
        int32_t command;
        bool runs;
        const char* handler;
    } cases[] = {{4, true, "gear"},     {3, true, "pack"},   {99, true, "exit"},  {2, true, "options"},
                 {14, true, "map"},     {96, true, "photo"}, {100, true, "tips"}, {90, true, "marketplace"},
                 {91, true, "support"}, {12, false, ""},     {0, false, ""},      {-5, false, ""}};
    for (const auto& c : cases) {
        Ran().clear();
        EXPECT_EQ(RunBarCommand(c.command), c.runs) << c.command;
        EXPECT_EQ(Ran(), c.runs ? std::vector<std::string>{c.handler} : std::vector<std::string>{}) << c.command;
    }
    SetActionHandlers(ActionHandlers{});
}

}  // namespace
