// Signs start-up wiring: the sign fonts loaded and dropped with the world's resources, sign markup drawn into the text
// surfaces of world objects, the sign editor opened on a placed sign from the user palette and letting go of an
// object that is destroyed.
#include "app/sign_wiring.h"

#include "app/startup.h"
#include "game/entities/entity_links.h"
#include "game/entities/user_object.h"
#include "game/world/asset_hooks.h"
#include "ui/ui_shell.h"
#include "ui/world/sign_editor_wnd.h"
#include "ui/world/sign_text.h"
#include "ui/world/user_palette_wnd.h"

void RegisterSignWiring() {
    // Read from the data archive (with no folder the file layer looks on the disk only).
    AssetOwnerHooks().createTextFonts = [] { FontList::Instance().Load(Resources().dataArchive); };
    AssetOwnerHooks().deleteTextFonts = [] {
        CloseSignEditor();
        FontList::Instance().Clear();
    };
    ResourceLink().renderSignText = [](V3DTEXTURE* texture, const char* markup) {
        return RenderSignText(FontList::Instance(), texture, markup);
    };
    ResourceLink().objectGone = SignEditorObjectGone;
    UserPaletteWnd::openSignEditor = [](UserPaletteWnd*, UserObjectEdit* record) {
        OpenSignEditor(record->object, UiShellCall::Desktop());
    };
}
