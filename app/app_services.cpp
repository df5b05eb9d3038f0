// The shell's service tables.
#include "app/app_services.h"

namespace {
ShellHooks g_shell;
InputTargets g_input;
AreaHooks g_areas;
CursorHooks g_cursors;
}  // namespace

ShellHooks& Shell() {
    return g_shell;
}
InputTargets& Input() {
    return g_input;
}
AreaHooks& Areas() {
    return g_areas;
}
CursorHooks& Cursors() {
    return g_cursors;
}

void ResetAppServices() {
    g_shell = ShellHooks();
    g_input = InputTargets();
    g_areas = AreaHooks();
    g_cursors = CursorHooks();
}
