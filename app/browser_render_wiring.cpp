// The browser texture layer wired into the shell: the component chosen by ZENTRIX_BROWSER (else the default), the
// module's start-up and shutdown, the keyboard focus questions of the input layer, browser views under the pointer,
// and the component's image decoding through the renderer's image readers.
#include "app/browser_render_wiring.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/app_services.h"
#include "app/desktop_local.h"
#include "app/owner_hooks.h"
#include "core/file_layer.h"
#include "core/log.h"
#include "gui/glyph.h"
#include "gui/widgets/widget_classes.h"
#include "platform/browser/browser.h"
#include "platform/browser/browser_images.h"
#include "platform/window/main_window.h"
#include "render/browser_textures.h"
#include "render/image_readers.h"
#include "render/v3d_format.h"
#include "render/v3d_texture.h"

namespace {

// The memory dir's one entry name (the readers do not look at it).
constexpr const char* kEntryName = "image.jpg";

const V3DFORMAT* Argb() {
    int count = 0;
    const V3DFORMAT* table = V3D_GetFormatTable(&count);
    for (int i = 0; i < count; ++i)
        if (table[i].code == V3D_FMT_A8R8G8B8)
            return &table[i];
    return nullptr;
}

bool Bounded(int width, int height) {
    return width > 0 && height > 0 && width <= browser::kMaxImageSide && height <= browser::kMaxImageSide &&
           size_t(width) * size_t(height) * 4 <= browser::kMaxImageBytes;
}

// A JPEG's own size from its frame header (the readers give the texture size, which may be rounded); false when
// the markers end before one. Every step stays inside the bytes.
bool JpegSize(const uint8_t* p, size_t size, int* width, int* height) {
    size_t i = 2;
    while (i + 4 <= size) {
        if (p[i] != 0xFF)
            return false;
        const uint8_t marker = p[i + 1];
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        const size_t length = size_t(p[i + 2]) << 8 | p[i + 3];
        if (length < 2)
            return false;
        // Start-of-frame markers: C0-CF except C4 (Huffman tables), C8 (reserved) and CC (arithmetic tables).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (i + 9 > size)
                return false;
            *height = int(p[i + 5]) << 8 | p[i + 6];
            *width = int(p[i + 7]) << 8 | p[i + 8];
            return true;
        }
        i += 2 + length;
    }
    return false;
}

// Reads rows of A8R8G8B8 (bytes blue, green, red, alpha) into the decoded image's 0xAARRGGBB pixels.
void TakeRows(const std::vector<uint8_t>& bits, int width, int height, browser::DecodedImage* out) {
    out->width = width;
    out->height = height;
    out->pixels.resize(size_t(width) * size_t(height));
    for (size_t i = 0; i < out->pixels.size(); ++i) {
        const uint8_t* q = &bits[i * 4];
        out->pixels[i] = uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
    }
}

bool DecodeJpeg(VFFILE* file, const uint8_t* bytes, size_t size, browser::DecodedImage* out) {
    const V3DFORMAT* format = Argb();
    int w = 0, h = 0;
    if (!JpegSize(bytes, size, &w, &h) || !Bounded(w, h))
        return false;
    if (!V3D_JPEG_ReadHeader(file, format, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
        return false;
    std::vector<uint8_t> bits(size_t(w) * size_t(h) * 4);
    if (!V3D_JPEG_ReadBody(0, format, bits.data(), w * 4, w, h, 0, 0, 0))
        return false;
    TakeRows(bits, w, h, out);
    return true;
}

bool DecodeTga(VFFILE* file, browser::DecodedImage* out) {
    const V3DFORMAT* format = Argb();
    int depth = 0, imageWidth = 0, imageHeight = 0, imageType = 0;
    if (!V3D_TGA_ReadHeader(file, format, nullptr, nullptr, nullptr, &depth, nullptr, nullptr, nullptr, &imageWidth,
                            &imageHeight, &imageType))
        return false;
    const int w = imageWidth, h = imageHeight < 0 ? -imageHeight : imageHeight;
    if (!Bounded(w, h))
        return false;
    std::vector<uint8_t> bits(size_t(w) * size_t(h) * 4);
    if (!V3D_TGA_ReadBody(file, format, bits.data(), w * 4, w, h, imageWidth, imageHeight, imageType, depth, 0, 0, 0,
                          0))
        return false;
    TakeRows(bits, w, h, out);
    return true;
}

bool DecodePcx(VFFILE* file, browser::DecodedImage* out) {
    const V3DFORMAT* format = Argb();
    int w = 0, h = 0, depth = 0;
    if (!V3D_PCX_ReadHeader(file, format, &w, &h, nullptr, &depth, nullptr, nullptr, nullptr) || !Bounded(w, h))
        return false;
    std::vector<uint8_t> bits(size_t(w) * size_t(h) * 4);
    if (!V3D_PCX_ReadBody(file, format, bits.data(), w * 4, w, h, depth >> 8, 0, 0))
        return false;
    TakeRows(bits, w, h, out);
    return true;
}

// DDS holds compressed blocks: loaded into a texture and read back through the texel reader.
bool DecodeDds(VFFILE* file, browser::DecodedImage* out) {
    V3DTEXTURE* texture = V3D_NewTexture(V3D_GetFormatByCode(V3D_FMT_DXT1));
    if (!texture)
        return false;
    bool ok = false;
    if (V3D_DDS_Load(file, texture)) {
        if (V3DTEXELREADER* r = V3D_OpenTexelReader(texture, 0)) {
            const int w = r->levelWidth, h = r->levelHeight;
            if (Bounded(w, h)) {
                out->width = w;
                out->height = h;
                out->pixels.resize(size_t(w) * size_t(h));
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        int red = 0, green = 0, blue = 0, alpha = 0;
                        V3D_ReadTexel(r, unsigned(x), unsigned(y), &red, &green, &blue, &alpha);
                        out->pixels[size_t(y) * size_t(w) + size_t(x)] =
                            uint32_t(alpha) << 24 | uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
                    }
                ok = true;
            }
            V3D_CloseTexelReader(r);
        }
    }
    V3D_ReleaseTexture(texture);
    return ok;
}

enum class ImageKind { kJpeg, kDds, kPcx, kTga };

ImageKind KindOf(const uint8_t* p, size_t size) {
    if (size >= 2 && p[0] == 0xFF && p[1] == 0xD8)
        return ImageKind::kJpeg;
    if (size >= 4 && std::memcmp(p, "DDS ", 4) == 0)
        return ImageKind::kDds;
    if (size >= 1 && p[0] == 0x0A)
        return ImageKind::kPcx;
    // TGA has no signature: whatever else is tried as one, and its header refuses what it is not.
    return ImageKind::kTga;
}

bool DecodeImage(const uint8_t* bytes, size_t size, browser::DecodedImage* out) {
    if (!bytes || !out || size == 0 || size > 0x7FFFFFFFu || !Argb())
        return false;
    // The memory file reads the caller's block in place: a private copy keeps the component's bytes untouched.
    std::vector<uint8_t> block(bytes, bytes + size);
    VFDIR* dir = VF_CreateMemoryDir();
    if (!dir)
        return false;
    bool ok = false;
    if (VF_AddMemoryFile(dir, block.data(), uint32_t(block.size())) == VF_OK) {
        if (VFFILE* file = VF_OpenInDir(dir, kEntryName, "rb")) {
            switch (KindOf(block.data(), block.size())) {
                case ImageKind::kJpeg:
                    ok = DecodeJpeg(file, block.data(), block.size(), out);
                    break;
                case ImageKind::kDds:
                    ok = DecodeDds(file, out);
                    break;
                case ImageKind::kPcx:
                    ok = DecodePcx(file, out);
                    break;
                case ImageKind::kTga:
                    ok = DecodeTga(file, out);
                    break;
            }
            VF_Close(file);
        }
    }
    VF_CloseDir(dir);
    if (!ok)
        *out = {};
    return ok;
}

void BrowserInit() {
    // The component by name, as the graphics backend is chosen: an unknown name keeps the default.
    const char* wanted = std::getenv("ZENTRIX_BROWSER");
    if (wanted && wanted[0] && !V3D_BrowserSelectComponent(wanted))
        LogPrintf(1, "ZENTRIX_BROWSER names no browser component (%s); using %s\n", wanted,
                  V3D_BrowserSelectedComponent());
    V3D_BrowserInit(static_cast<void*>(wnd::MainWindow().window));
}

bool BrowserHasFocus() {
    return V3D_BrowserHasFocus() != 0;
}

bool BrowserViewAt(Glyph* hit) {
    return BrowserViewClassId >= 0 && Glyph::IsInsideClass(BrowserViewClassId, hit) != 0;
}

}  // namespace

bool DecodeBrowserImage(const uint8_t* bytes, size_t size, browser::DecodedImage* out) {
    return DecodeImage(bytes, size, out);
}

void RegisterBrowserRenderWiring() {
    Periphery().browserInit = BrowserInit;
    Periphery().browserShutdown = V3D_BrowserShutdown;
    Input().browserHasFocus = BrowserHasFocus;
    Input().browserDropFocus = V3D_BrowserClearFocus;
    DesktopWorld().browserViewAt = BrowserViewAt;
    browser::BrowserImages().decode = DecodeImage;
}
