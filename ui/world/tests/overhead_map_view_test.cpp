// The overhead map view's bookkeeping: the offset follows the player between renders, an interior keeps the last
// picture and offset, and the disc's centre texel stays under the player until the next render.
#include "ui/world/overhead_map_view.h"

#include <gtest/gtest.h>

namespace {

double g_player[3] = {0, 0, 0};
bool g_inside = false;

class OverheadTest : public ::testing::Test {
protected:
    void SetUp() override {
        OverheadScene() = OverheadSceneHooks{};
        OverheadScene().playerPosition = [](double out[3]) {
            for (int i = 0; i < 3; ++i)
                out[i] = g_player[i];
            return true;
        };
        OverheadScene().playerInInterior = [] { return g_inside; };
        g_inside = false;
    }
    void TearDown() override { OverheadScene() = OverheadSceneHooks{}; }
};

TEST_F(OverheadTest, OffsetFollowsThePlayerAndAnInteriorKeepsIt) {
    OverheadMapView view;
    view.dirty = 0;
    view.centre[0] = 1000;
    view.centre[1] = 2000;
    g_player[0] = 1300;
    g_player[1] = 1600;
    view.Render(2500, 2500);  // 500 units away: below the threshold, no new picture
    EXPECT_DOUBLE_EQ(view.offset[0], 300);
    EXPECT_DOUBLE_EQ(view.offset[1], -400);
    EXPECT_EQ(view.renders, 0u);
    g_inside = true;
    g_player[0] = 9000;
    view.Render(2500, 2500);
    EXPECT_DOUBLE_EQ(view.offset[0], 300) << "inside an interior the view keeps its offset";
    EXPECT_EQ(view.dirty, 0);
}

TEST_F(OverheadTest, TheDiscCentreStaysUnderThePlayer) {
    OverheadMapView view;
    view.offset[0] = 1000;
    view.offset[1] = -500;
    float u = 0, v = 0;
    view.DiscCentreUV(2500, &u, &v);  // the texture spans 4 x range
    EXPECT_FLOAT_EQ(u, 0.6f);
    EXPECT_FLOAT_EQ(v, 0.55f);
}

}  // namespace
