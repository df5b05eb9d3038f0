#include "app/login_hooks.h"

namespace {

LoginServices g_login;
WorldEntryServices g_worldEntry;
KeyEditorHandlers g_keyEditor;

}  // namespace

LoginServices& LoginHooks() {
    return g_login;
}

WorldEntryServices& WorldEntry() {
    return g_worldEntry;
}

KeyEditorHandlers& KeyEditor() {
    return g_keyEditor;
}

void ResetLoginHooks() {
    g_login = LoginServices();
    g_worldEntry = WorldEntryServices();
    g_keyEditor = KeyEditorHandlers();
}
