// Fixture of the frame, control and window tests: the widget fixture plus an in-memory skin library whose bitmaps
// share one texture, each at its own texel column so that a drawn quad's first u coordinate names its bitmap; and
// helpers that keep the toolkit's own glyphs (not of the logging class) alive until the fixture frees them.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "gui/tests/gui_fixture.h"
#include "gui/widgets/tests/widgets_fixture.h"
#include "render/image_readers.h"
#include "render/matlib.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"

namespace wtest {

inline constexpr int kSkinTextureSize = 256;

class SkinTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        skin_ = V3D_MatLib_New(nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(skin_, nullptr);
        texture_ = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_A8R8G8B8));
        ASSERT_EQ(V3D_CreateTextureData(texture_, kSkinTextureSize, kSkinTextureSize, 1, 1), 1);
    }
    void TearDown() override {
        // Top glyphs made by New that were never put under the desktop go first, then the desktop with its tree.
        for (auto it = tops_.rbegin(); it != tops_.rend(); ++it)
            if (!(*it)->parent)
                Glyph::Free(*it);
        tops_.clear();
        if (desktop_) {
            Glyph::Free(desktop_);
            desktop_ = nullptr;
        }
        V3D_MatLib_Free(skin_);
        V3D_ReleaseTexture(texture_);
        WidgetTest::TearDown();
    }

    // A glyph of a toolkit class at (x, y, w, h) (Resize, so it lays itself out), under a parent or on its own.
    // Own glyphs are freed at the end; a test that frees one itself calls Forget.
    Glyph* New(int32_t classId, Glyph* parent, int32_t x, int32_t y, int32_t w, int32_t h) {
        Glyph* g = Glyph::Create(classId, nullptr);
        EXPECT_NE(g, nullptr);
        if (parent)
            Glyph::AppendChild(g, parent);
        else
            tops_.push_back(g);
        Glyph::Move(g, x, y);
        Glyph::Resize(g, w, h);
        return g;
    }
    void Forget(Glyph* g) { tops_.erase(std::remove(tops_.begin(), tops_.end(), g), tops_.end()); }

    // A bitmap of w x h named `name` in the skin, at its own texel column.
    V3DBITMAP* AddBitmap(const char* name, int32_t w, int32_t h) {
        V3DBITMAP* b = V3D_NewBitmap(texture_, w, h);
        V3D_SetBitmapRect(b, nextColumn_, 0, w, h);
        columns_[nextColumn_] = name;
        ++nextColumn_;
        EXPECT_TRUE(V3D_MatLib_Add(skin_, V3D_ML_BITMAPS, name, b));
        return b;
    }
    // The eight frame pieces "<base>topleft" .. "<base>right": corners c x c, edges e thick.
    // Opaque skin texels, so that frame pieces take the pointer in hit tests.
    void MakeSkinOpaque() {
        void* bits = nullptr;
        int pitch = 0, slice = 0;
        ASSERT_EQ(V3D_LockTexture(texture_, 0, 0, &bits, &pitch, &slice), 1);
        std::memset(bits, 0xFF, size_t(pitch) * kSkinTextureSize);
        V3D_UnlockTexture(texture_, 0, 0);
    }
    void AddFrame(const char* base, int32_t corner, int32_t edge) {
        static const char* kCorners[4] = {"topleft", "topright", "bottomleft", "bottomright"};
        char name[64];
        for (const char* c : kCorners) {
            std::snprintf(name, sizeof name, "%s%s", base, c);
            AddBitmap(name, corner, corner);
        }
        std::snprintf(name, sizeof name, "%stop", base);
        AddBitmap(name, 1, edge);
        std::snprintf(name, sizeof name, "%sbottom", base);
        AddBitmap(name, 1, edge);
        std::snprintf(name, sizeof name, "%sleft", base);
        AddBitmap(name, edge, 1);
        std::snprintf(name, sizeof name, "%sright", base);
        AddBitmap(name, edge, 1);
    }
    void AddPaletteColor(const char* name, int index, int r, int g, int b, int a) {
        V3DPALETTE* p = static_cast<V3DPALETTE*>(V3D_MatLib_FindIn(skin_, V3D_ML_PALETTES, name));
        if (!p) {
            p = V3D_NewPalette(&V3D_GetFormatByCode(V3D_FMT_A8R8G8B8)->desc);
            ASSERT_TRUE(V3D_MatLib_Add(skin_, V3D_ML_PALETTES, name, p));
        }
        V3D_SetPaletteColor(index, p, r, g, b, a);
    }
    // The name of the bitmap a drawn quad took its texels from ("" when none of ours).
    std::string BitmapOfU(float u) const {
        const int column = int(u * kSkinTextureSize + 0.5f);
        auto it = columns_.find(column);
        return it == columns_.end() ? std::string() : it->second;
    }
    // The names of the skin bitmaps drawn since the log was last read, in order, one per quad.
    std::vector<std::string> DrawnBitmaps() {
        std::vector<std::string> names;
        const std::vector<V3DTLVERTEX> v = Drawn();
        for (size_t i = 0; i + 6 <= v.size(); i += 6) {
            float u = v[i].u;
            for (size_t k = i; k < i + 6; ++k)
                u = std::min(u, v[k].u);
            names.push_back(BitmapOfU(u));
        }
        return names;
    }

    V3DMATLIB* skin_ = nullptr;
    V3DTEXTURE* texture_ = nullptr;
    std::vector<Glyph*> tops_;
    std::map<int, std::string> columns_;
    int nextColumn_ = 1;
};

}  // namespace wtest
