// Small web pages the browser's tests, fuzz seeds and benchmark share.
#pragma once

namespace tools {

// A heading 30 pixels high, a red 100 x 40 box 10 pixels in (x 10..109, y 30..69), a link line to "second.html"
// (y 70..89) and a media link to "/clip.wmv" (y 90..109), on a page without margins.
inline constexpr char kFirstWebPage[] =
    "<html><head><title>First page</title><style>"
    "body { margin: 0; } h1 { margin: 0; height: 30px; font-size: 20px; overflow: hidden; }"
    "#box { width: 100px; height: 40px; margin-left: 10px; background-color: #ff0000; }"
    "a { display: block; height: 20px; }"
    "</style></head><body><h1>Heading</h1><div id=\"box\"></div>"
    "<a href=\"second.html\">second</a><a href=\"/clip.wmv\">clip</a></body></html>";

inline constexpr char kSecondWebPage[] =
    "<html><head><title>Second page</title></head><body><p>two</p><ul><li>one</li><li>two</li></ul>"
    "<table border=\"1\"><tr><td>a</td><td style=\"border: 2px solid blue\">b</td></tr></table>"
    "<p style=\"height: 2000px\">tall</p></body></html>";

}  // namespace tools
