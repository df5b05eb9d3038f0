// The options window's display modes on the OpenGL backend: each mode of the adapter offers antialiasing up to the
// most samples the context can draw with (its slider lists the levels up to them).
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <vector>

#include "app/options_wiring.h"
#include "app/settings.h"
#include "platform/gfx/gfx_types.h"
#include "render/tests/gl_scene.h"
#include "ui/lobby/options_wnd.h"

namespace {

class DisplayModesOnOpenGL : public glscene::OffscreenGLTest {};

TEST_F(DisplayModesOnOpenGL, EveryModeOffersTheContextsMostSamples) {
    OpenContext(64, 64);
    ASSERT_FALSE(HasFatalFailure());
    GLint most = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    ASSERT_GE(most, 2) << "the context draws no multisampled buffer";
    OptionsHooks() = OptionsLinks{};
    RegisterOptionsWiring();
    const uint8_t savedFormat = g_videoSettings.modeFormat;
    g_videoSettings.modeFormat = gfx::FMT_X8R8G8B8;
    ASSERT_NE(OptionsHooks().displayModes, nullptr);
    const std::vector<OptionsDisplayMode> modes = OptionsHooks().displayModes();
    ASSERT_FALSE(modes.empty());
    for (const OptionsDisplayMode& mode : modes)
        EXPECT_EQ(mode.largestSamples, std::min(most, 16)) << mode.width << "x" << mode.height;
    g_videoSettings.modeFormat = savedFormat;
    OptionsHooks() = OptionsLinks{};
    V3D_Shutdown();
    RestoreBackend();
}

}  // namespace
