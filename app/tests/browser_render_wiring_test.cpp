// The browser texture layer's wiring: the component's images decoded by the renderer's readers at their own size
// (JPEG, TGA, PCX, DDS; anything else and images over the bounds refused), and the input layer's focus questions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/app_services.h"
#include "app/browser_render_wiring.h"
#include "app/desktop_local.h"
#include "app/owner_hooks.h"
#include "platform/browser/browser.h"
#include "platform/browser/browser_images.h"
#include "platform/browser/browser_record.h"
#include "platform/gfx/record/record_backend.h"
#include "render/browser_textures.h"
#include "render/v3d_device.h"
#include "tools/avi_builder.h"
#include "tools/image_builders.h"

namespace {

class BrowserImageTest : public ::testing::Test {
protected:
    // DDS images are read back from a texture: a recording device for them.
    void SetUp() override {
        gfx::record::Reset();
        ASSERT_EQ(V3D_Init(), 0);
        ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
    }
    void TearDown() override { V3D_Shutdown(); }
    static uint32_t Decode(const std::vector<uint8_t>& bytes, int* w, int* h, bool* ok, int x = 0, int y = 0) {
        browser::DecodedImage image;
        *ok = DecodeBrowserImage(bytes.data(), bytes.size(), &image);
        *w = image.width;
        *h = image.height;
        if (!*ok || x >= image.width || y >= image.height)
            return 0;
        return image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
    }
};

// Within a few steps of the expected channel values (JPEG is lossy).
void ExpectNear(uint32_t got, uint32_t want, int tolerance) {
    for (int shift : {0, 8, 16, 24}) {
        const int a = int((got >> shift) & 255), b = int((want >> shift) & 255);
        EXPECT_NEAR(a, b, tolerance) << std::hex << got << " vs " << want;
    }
}

TEST_F(BrowserImageTest, EachReaderDecodesAtTheImagesOwnSize) {
    // Three by two pixels, sizes that are not powers of two: a page lays images out at their own size.
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 6; ++i)
        rgb.insert(rgb.end(), {200, 40, 30});
    int w = 0, h = 0;
    bool ok = false;
    uint32_t p = Decode(tools::EncodeJpeg(rgb, 3, 2, 95), &w, &h, &ok, 2, 1);
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::vector<int>({w, h}), std::vector<int>({3, 2}));
    ExpectNear(p, 0xFFC8281E, 6);

    // TGA type 2, 32 bits, top row first: blue, green, red, alpha bytes.
    std::vector<uint8_t> bgra;
    for (int i = 0; i < 6; ++i)
        bgra.insert(bgra.end(), {uint8_t(10 * i), 20, 30, 128});
    p = Decode(tools::MakeTga(2, 32, 3, 2, true, bgra), &w, &h, &ok, 2, 1);
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::vector<int>({w, h}), std::vector<int>({3, 2}));
    EXPECT_EQ(p, 0x801E1432u);

    // PCX: indices 0..5 into a palette whose entry i is (i, 2i, 3i).
    std::vector<uint8_t> palette(768, 0);
    for (int i = 0; i < 256; ++i) {
        palette[size_t(3 * i)] = uint8_t(i);
        palette[size_t(3 * i + 1)] = uint8_t(2 * i);
        palette[size_t(3 * i + 2)] = uint8_t(3 * i);
    }
    const std::vector<uint8_t> indices = {0, 1, 2, 0, 3, 4, 5, 0};  // two rows of four bytes (three used)
    p = Decode(tools::MakePcx(3, 2, 4, tools::EncodePcx(indices), palette), &w, &h, &ok, 1, 1);
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::vector<int>({w, h}), std::vector<int>({3, 2}));
    EXPECT_EQ(p, 0xFF04080Cu);

    // DDS DXT1: one block of colour 0 pure red, every texel index 0.
    const std::vector<uint8_t> block = {0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0};
    p = Decode(tools::MakeDds("DXT1", 4, 4, 0, block), &w, &h, &ok, 3, 3);
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::vector<int>({w, h}), std::vector<int>({4, 4}));
    ExpectNear(p, 0xFFFF0000, 8);
}

TEST_F(BrowserImageTest, OtherBytesAndOversizedImagesAreRefused) {
    int w = 0, h = 0;
    bool ok = true;
    Decode({'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, &w, &h, &ok);
    EXPECT_FALSE(ok);
    // A TGA header claiming 5000 x 10 with no pixels behind it.
    Decode(tools::MakeTga(2, 32, 5000, 10, true, {}), &w, &h, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(w, 0);
    // A JPEG cut short after its first bytes.
    std::vector<uint8_t> rgb(3 * 4 * 4, 90);
    std::vector<uint8_t> jpeg = tools::EncodeJpeg(rgb, 4, 4, 90);
    jpeg.resize(20);
    Decode(jpeg, &w, &h, &ok);
    EXPECT_FALSE(ok);
    browser::DecodedImage image;
    EXPECT_FALSE(DecodeBrowserImage(nullptr, 10, &image));
}

TEST(BrowserRenderWiringTest, TheShellAsksTheModuleAboutFocusAndViews) {
    RegisterBrowserRenderWiring();
    ASSERT_NE(Input().browserHasFocus, nullptr);
    ASSERT_NE(Periphery().browserInit, nullptr);
    EXPECT_NE(browser::BrowserImages().decode, nullptr);
    EXPECT_FALSE(DesktopWorld().browserViewAt(nullptr));
    // The component named by the environment, the focus a release on a page gives, and dropping it.
    setenv("ZENTRIX_BROWSER", "record", 1);
    browser::ResetRecordBrowser();
    Periphery().browserInit();
    unsetenv("ZENTRIX_BROWSER");
    ASSERT_EQ(V3D_BrowserIsReady(), 1);
    EXPECT_STREQ(V3D_BrowserSelectedComponent(), "record");
    V3DBROWSER* page = V3D_BrowserCreate(nullptr, 10, 10);
    ASSERT_NE(page, nullptr);
    V3D_BrowserMouseUpOn(page, 1, 1);
    EXPECT_TRUE(Input().browserHasFocus());
    Input().browserDropFocus();
    EXPECT_FALSE(Input().browserHasFocus());
    Periphery().browserShutdown();
    EXPECT_EQ(V3D_BrowserIsReady(), 0);
    V3D_BrowserSelectComponent(browser::DefaultBrowserBackend());
}

}  // namespace
