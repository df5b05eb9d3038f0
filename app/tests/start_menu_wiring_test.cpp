// The start menu's commands in the shell: each runs the handler its key binding runs (the photo command the movies'
// start command); a command without a binding runs nothing.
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
    SetActionHandlers(h);
    const struct {
        int32_t command;
        bool runs;
        const char* handler;
    } cases[] = {{4, true, "gear"}, {3, true, "pack"},   {99, true, "exit"}, {2, true, "options"},
                 {14, true, "map"}, {96, true, "photo"}, {90, false, ""},    {100, false, ""},
                 {12, false, ""},   {0, false, ""},      {-5, false, ""}};
    for (const auto& c : cases) {
        Ran().clear();
        EXPECT_EQ(RunBarCommand(c.command), c.runs) << c.command;
        EXPECT_EQ(Ran(), c.runs ? std::vector<std::string>{c.handler} : std::vector<std::string>{}) << c.command;
    }
    SetActionHandlers(ActionHandlers{});
}

}  // namespace
