// The litehtml drawing side of one page: fonts through the glyph rasteriser, boxes, borders, backgrounds, images and
// list markers drawn into a 32-bit canvas with a clip stack. Shared by the pages of the "litehtml" backend.
#pragma once

#include <litehtml.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace browser {

struct Canvas {
    uint32_t* pixels = nullptr;  // 0xAARRGGBB (bytes blue, green, red, alpha in memory)
    int width = 0, height = 0;
    std::vector<litehtml::position> clips;
};

struct PageImage {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

// The container's owner: where resources come from and where events go.
struct PageEvents {
    std::function<void(const std::string& absoluteUrl)> requestImage;
    std::function<void(const std::string& absoluteUrl)> anchorClicked;
    std::function<void(const std::string& title)> titleSet;
};

class PageContainer : public litehtml::document_container {
public:
    explicit PageContainer(PageEvents events) : events_(std::move(events)) {}
    virtual ~PageContainer();

    void SetBaseUrl(const std::string& url) { base_ = url; }
    const std::string& BaseUrl() const { return base_; }
    void SetClientSize(int width, int height) {
        clientWidth_ = width;
        clientHeight_ = height;
    }
    std::map<std::string, PageImage>& Images() { return images_; }
    std::string Absolute(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl) const;

    litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                   litehtml::font_style italic, unsigned int decoration,
                                   litehtml::font_metrics* fm) override;
    void delete_font(litehtml::uint_ptr hFont) override;
    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) override;
    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                   litehtml::web_color color, const litehtml::position& pos) override;
    int pt_to_px(int pt) const override { return pt * 96 / 72; }
    int get_default_font_size() const override { return 16; }
    const litehtml::tchar_t* get_default_font_name() const override { return "DejaVu Sans"; }
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
    void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool redraw_on_ready) override;
    void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) override;
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override;
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& draw_pos,
                      bool root) override;
    void set_caption(const litehtml::tchar_t* caption) override;
    void set_base_url(const litehtml::tchar_t* base_url) override;
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr& el) override;
    void set_cursor(const litehtml::tchar_t*) override {}
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override;
    // Stylesheets of other addresses are not fetched: a page brings its styles inline.
    void import_css(litehtml::tstring&, const litehtml::tstring&, litehtml::tstring&) override {}
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& bdr_radius, bool valid_x,
                  bool valid_y) override;
    void del_clip() override;
    void get_client_rect(litehtml::position& client) const override;
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                      const std::shared_ptr<litehtml::document>&) override {
        return nullptr;
    }
    void get_media_features(litehtml::media_features& media) const override;
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;

    // Clip stack for the next drawing into canvas.
    void BeginDraw(Canvas* canvas);

private:
    PageEvents events_;
    std::string base_;
    int clientWidth_ = 0, clientHeight_ = 0;
    std::map<std::string, PageImage> images_;
    Canvas* canvas_ = nullptr;
};

// Fills the rectangle clipped to the canvas and its clip, blending by the colour's alpha.
void FillRect(Canvas* canvas, int x, int y, int w, int h, litehtml::web_color color);
// UTF-8 text to Windows-1252 bytes ('?' for what the code page lacks).
std::string Utf8ToCp1252(const char* text);

}  // namespace browser
