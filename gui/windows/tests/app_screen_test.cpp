// The screens' base: the root glyph shown and hidden, kept when a dialog cannot be built, and freed with the screen.
#include "gui/windows/app_screen.h"

#include <gtest/gtest.h>

#include "gui/glyph.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/tests/windows_fixture.h"

namespace {

class PlainScreen : public AppScreen {
public:
    Glyph* LoadResources(Glyph*, int) override { return nullptr; }
};

using AppScreenTest = gwtest::WindowTest;

TEST_F(AppScreenTest, RootIsShownKeptAndFreedWithTheScreen) {
    auto* screen = new PlainScreen;
    screen->ShowRoot(true);  // nothing without a root
    Glyph* root = Glyph::Create(PictureClassId, nullptr);
    ASSERT_NE(root, nullptr);
    screen->root = root;
    screen->ShowRoot(false);
    EXPECT_FALSE(root->flags & GF_SHOWN);
    screen->ShowRoot(true);
    EXPECT_TRUE(root->flags & GF_SHOWN);
    // A dialog the script does not hold leaves the root as it was.
    EXPECT_FALSE(screen->LoadDialog(987654));
    EXPECT_EQ(screen->root, root);
    delete screen;  // frees the root (the sanitiser build reports a leak otherwise)
}

}  // namespace
