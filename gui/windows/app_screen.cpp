// The screens' base: the root glyph, built from the dialog script and freed with the screen.
#include "gui/windows/app_screen.h"

#include "gui/glyph.h"
#include "gui/widgets/dialog_script.h"

AppScreen::~AppScreen() {
    Glyph::Free(root);
}

bool AppScreen::LoadDialog(int32_t resourceId) {
    Glyph* built = DialogScript::BuildDialog(resourceId);
    if (!built)
        return false;
    Glyph::Free(root);
    root = built;
    return true;
}

void AppScreen::ShowRoot(bool show) {
    if (root)
        Glyph::Show(root, show ? 1 : 0);
}
