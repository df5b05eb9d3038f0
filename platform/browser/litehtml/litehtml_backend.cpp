// The "litehtml" browser backend: pages fetched on the component's worker thread, parsed, laid out and drawn by
// litehtml on the main thread when the owner updates and renders them.
#include <gumbo.h>
#include <litehtml.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/browser/browser.h"
#include "platform/browser/browser_images.h"
#include "platform/browser/litehtml/page_container.h"
#include "platform/browser/page_draw.h"
#include "platform/net/http_client.h"
#include "platform/os/thread.h"

namespace browser {
namespace {

constexpr int kMaxPageSide = 4096;
constexpr int kMaxHistory = 100;
constexpr int kWheelStep = 48;   // pixels a wheel notch scrolls
constexpr int kLineStep = 40;    // pixels the arrow keys scroll
constexpr int kMaxNesting = 512; // deeper pages are refused: layout recurses once a level
constexpr uint32_t kJoinBoundMs = 2000;
constexpr size_t kMaxPageBytes = 4u << 20;
constexpr size_t kMaxImageFileBytes = 8u << 20;

const char kRefusedText[] = "This address cannot be opened here.";
const char kFailedText[] = "This page could not be loaded.";

// The default styles of the elements pages use; a page's own styles come after them.
const char kMasterCss[] = R"(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset, h1, h2, h3, h4, h5, h6,
noframes, ol, p, ul, center, dir, hr, menu, pre, header, footer, nav, section, article, aside, main, figure
{ display: block; }
li { display: list-item; }
head, script, style, title, meta, link, noscript, template { display: none; }
body { margin: 8px; color: black; background-color: white; font-family: "DejaVu Sans"; }
h1 { font-size: 2em; margin: .67em 0; font-weight: bold; }
h2 { font-size: 1.5em; margin: .75em 0; font-weight: bold; }
h3 { font-size: 1.17em; margin: .83em 0; font-weight: bold; }
h4, h5, h6 { margin: 1.12em 0; font-weight: bold; }
p, blockquote, ul, ol, dl { margin: 1em 0; }
ul, ol { padding-left: 40px; }
ul { list-style-type: disc; }
ol { list-style-type: decimal; }
b, strong, th { font-weight: bold; }
i, em, cite, var { font-style: italic; }
pre, code, tt, kbd, samp { font-family: "DejaVu Sans Mono"; }
pre { white-space: pre; margin: 1em 0; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
a { color: #0000ee; text-decoration: underline; cursor: pointer; }
hr { border: 1px inset gray; margin: .5em auto; }
center { text-align: center; }
img { display: inline-block; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
tr { display: table-row; }
thead { display: table-header-group; }
tbody { display: table-row-group; }
tfoot { display: table-footer-group; }
td, th { display: table-cell; padding: 1px; }
br { display: block; }
)";

// Addresses a clicked link hands over as media rather than opening as a page, in the order they are tested.
const char* const kMediaMarks[] = {".mov", ".avi", ".wmv", ".asx", "mms://", ".mp3", ".wav", ".wma"};

bool IsMediaAddress(const std::string& url) {
    std::string lower = url;
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    for (const char* mark : kMediaMarks)
        if (lower.find(mark) != std::string::npos) return true;
    return false;
}

std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else out.push_back(c);
    }
    return out;
}

std::string MessagePage(const char* text) {
    return std::string("<html><head><title>") + text + "</title></head><body><p>" + text + "</p></body></html>";
}

// Pages are refused before litehtml sees them when the elements the parser would keep open go deeper than
// kMaxNesting, when they hold more than kMaxPageElements elements, or when the parse reports kMaxParseErrors errors
// or takes more than its memory budget: the parser keeps every error with a copy of its open elements and litehtml
// builds one heavy element per parsed one, so a hostile page could otherwise take the process's memory and stall
// the frame that lays it out.
constexpr size_t kMaxPageElements = 50000;
constexpr unsigned kMaxParseErrors = 2000;
constexpr size_t kParseBudgetBase = 16u << 20;  // bytes the parser may take, plus kParseBudgetPerByte a page byte
constexpr size_t kParseBudgetPerByte = 8;

bool IsHtmlNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool NameIn(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A cheap first bound, read from the tags without parsing, so that the parser itself never works on a page far too
// deep or too large (its scope checks walk the open elements at each tag). Start tags open an element, `<div/>`
// included (only void elements and, inside svg or math, a self-closed one stay empty); an end tag closes the
// innermost open element of its name with everything opened inside it, and one with no such element open closes
// nothing. Elements whose ends are usually left implicit are not counted, and the text of comments and of script,
// style and the other raw-text elements holds no tags.
bool TagsWithinBound(const std::string& html) {
    std::string lower = html;
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    std::vector<std::string_view> open;
    std::map<std::string_view, int> openByName;
    size_t startTags = 0;
    for (size_t i = 0; i + 1 < lower.size(); ++i) {
        if (lower[i] != '<') continue;
        if (lower.compare(i, 4, "<!--") == 0) {
            size_t end = lower.find("-->", i + 4);
            if (end == std::string::npos) break;
            i = end + 2;
            continue;
        }
        const bool closing = lower[i + 1] == '/';
        const size_t s = i + (closing ? 2 : 1);
        size_t e = s;
        while (e < lower.size() && IsHtmlNameChar(lower[e])) ++e;
        if (e == s || (lower[s] >= '0' && lower[s] <= '9')) continue;
        const std::string_view name(lower.data() + s, e - s);
        if (closing) {
            if (openByName.count(name) == 0) continue;  // a stray end tag closes nothing
            for (;;) {
                const std::string_view top = open.back();
                open.pop_back();
                auto at = openByName.find(top);
                if (--at->second == 0) openByName.erase(at);
                if (top == name) break;
            }
            continue;
        }
        if (++startTags > kMaxPageElements) return false;
        const size_t close = lower.find('>', e);
        if (close == std::string::npos) break;
        const bool selfClosed = lower[close - 1] == '/';
        i = close;
        if (NameIn(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes",
                          "noscript"})) {
            // Raw text up to the element's own end tag.
            const size_t end = lower.find("</" + std::string(name), close + 1);
            if (end == std::string::npos) break;
            i = end - 1;
            continue;
        }
        if (name == "plaintext") break;
        if (NameIn(name, {"br", "img", "hr", "input", "meta", "link", "col", "area", "base", "wbr", "source",
                          "embed", "param", "track", "keygen"}))
            continue;
        if (NameIn(name, {"p", "li", "td", "tr", "th", "dt", "dd", "option"})) continue;
        const bool foreign = openByName.count("svg") != 0 || openByName.count("math") != 0;
        if (selfClosed && (foreign || name == "svg" || name == "math")) continue;
        open.push_back(name);
        ++openByName[name];
        if (open.size() > static_cast<size_t>(kMaxNesting)) return false;
    }
    return true;
}

// The parser's memory, every block of it listed so that a parse abandoned past the budget gives all of it back.
struct ParseArena {
    struct Block {
        Block* prev;
        Block* next;
        size_t size;
        alignas(std::max_align_t) unsigned char bytes[1];
    };
    Block* blocks = nullptr;
    size_t used = 0, budget = 0;
    std::jmp_buf* abandon = nullptr;

    static void* Allocate(void* self, size_t size) {
        auto* arena = static_cast<ParseArena*>(self);
        const size_t total = offsetof(Block, bytes) + size;
        void* memory = size <= arena->budget && total <= arena->budget - arena->used ? std::malloc(total) : nullptr;
        // The parser cannot be told that memory ran out: it is left where it stands (plain C frames only).
        if (!memory) std::longjmp(*arena->abandon, 1);
        auto* block = static_cast<Block*>(memory);
        block->prev = nullptr;
        block->next = arena->blocks;
        block->size = total;
        if (arena->blocks) arena->blocks->prev = block;
        arena->blocks = block;
        arena->used += total;
        return block->bytes;
    }
    static void Release(void* self, void* pointer) {
        if (!pointer) return;
        auto* arena = static_cast<ParseArena*>(self);
        auto* block = reinterpret_cast<Block*>(static_cast<unsigned char*>(pointer) - offsetof(Block, bytes));
        if (block->prev) block->prev->next = block->next;
        else arena->blocks = block->next;
        if (block->next) block->next->prev = block->prev;
        arena->used -= block->size;
        std::free(block);
    }
    void ReleaseAll() {
        while (blocks) Release(this, blocks->bytes);
    }
};

// Parses within the arena's budget; null when the parse went past it.
GumboOutput* ParseWithinArena(const GumboOptions* options, const std::string& html, ParseArena* arena) {
    std::jmp_buf abandon;
    arena->abandon = &abandon;
    if (setjmp(abandon) != 0) return nullptr;
    return gumbo_parse_with_options(options, html.data(), html.size());
}

// Parses the page as litehtml will, with the error list and the memory bounded, and measures the elements the
// parser keeps open and their count.
bool ParseWithinBounds(const std::string& html) {
    ParseArena arena;
    arena.budget = kParseBudgetBase + std::min(html.size(), kMaxPageBytes) * kParseBudgetPerByte;
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = ParseArena::Allocate;
    options.deallocator = ParseArena::Release;
    options.userdata = &arena;
    options.max_errors = static_cast<int>(kMaxParseErrors);
    GumboOutput* output = ParseWithinArena(&options, html, &arena);
    bool within = output && output->errors.length < kMaxParseErrors;
    if (within) {
        struct Level {
            const GumboNode* node;
            int depth;
        };
        std::vector<Level> pending{{output->document, 0}};
        size_t elements = 0;
        while (within && !pending.empty()) {
            const Level level = pending.back();
            pending.pop_back();
            const GumboNode* node = level.node;
            if (node->type != GUMBO_NODE_DOCUMENT && node->type != GUMBO_NODE_ELEMENT &&
                node->type != GUMBO_NODE_TEMPLATE)
                continue;
            const int depth = level.depth + (node->type == GUMBO_NODE_DOCUMENT ? 0 : 1);
            within = depth <= kMaxNesting && (depth == 0 || ++elements <= kMaxPageElements);
            const GumboVector& children =
                node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
            for (unsigned i = 0; i < children.length; ++i)
                pending.push_back({static_cast<const GumboNode*>(children.data[i]), depth});
        }
    }
    if (output) gumbo_destroy_output(&options, output);
    arena.ReleaseAll();
    return within;
}

// Whether litehtml may be given the page: see the bounds above. Safe on any thread.
bool PageWithinBounds(const std::string& html) {
    return TagsWithinBound(html) && ParseWithinBounds(html);
}

// Every pixel white (0xFFFFFFFF, all bytes 0xFF), the buffer resized to count when it differs.
void FillWhite(std::vector<uint32_t>* pixels, size_t count) {
    if (pixels->size() != count)
        pixels->resize(count);
    if (count)
        std::memset(pixels->data(), 0xFF, count * sizeof(uint32_t));
}

bool IsHtmlType(const std::string& contentType) {
    return contentType.empty() || contentType == "text/html" || contentType == "application/xhtml+xml";
}

struct Job {
    int32_t handle = 0;
    uint64_t serial = 0;
    std::string url;
    bool image = false;
    std::shared_ptr<std::atomic<bool>> cancel;
    // Whether the fetch may reach loopback and private addresses: only for what the player or the game opens, and
    // for what a page that itself came from such an address asks for.
    bool allowLocal = false;
};

struct Done {
    Job job;
    pnet::HttpResponse response;
    // A page: its text without NUL bytes and, for HTML, whether litehtml may be given it (measured on the worker,
    // off the frame).
    std::string page;
    bool pageWithinBounds = false;
};

struct Page;

// What the worker and the main thread share; kept alive by both, so that a worker left behind after a bounded
// join never touches freed memory.
struct FetchQueue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    std::deque<Done> done;
};

struct Page {
    int32_t handle = 0;
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    std::unique_ptr<PageContainer> container;
    litehtml::document::ptr doc;
    std::string site, title, status, click, media;
    std::string parsedTitle;  // the title the document being parsed names
    bool statusChanged = false, siteChanged = false, titleChanged = false, clickPending = false, mediaPending = false;
    std::vector<std::string> history;
    std::vector<bool> historyAllowLocal;  // each entry's Job::allowLocal, kept for going back and forth
    int historyIndex = -1;
    bool local = false;  // the document shown came from a loopback or private address
    int scrollY = 0;
    bool loading = false;
    int pendingImages = 0;  // image fetches of this navigation still out
    bool needsLayout = false, needsDraw = true;
    uint64_t serial = 0;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::string pendingNavigation;  // a clicked link, opened after the click's handling returns
    bool pressed = false;
};

struct Component {
    bool initialised = false;
    litehtml::context context;
    std::map<int32_t, std::unique_ptr<Page>> pages;
    int32_t nextHandle = 1;
    std::shared_ptr<FetchQueue> queue;
    os::Thread* worker = nullptr;
};

Component& C() {
    static Component component;
    return component;
}

Page* Find(int32_t handle) {
    auto it = C().pages.find(handle);
    return it == C().pages.end() ? nullptr : it->second.get();
}

void SetStatus(Page* page, const std::string& text) {
    if (page->status != text) {
        page->status = text;
        page->statusChanged = true;
    }
}

void SetSite(Page* page, const std::string& url) {
    if (page->site != url) {
        page->site = url;
        page->siteChanged = true;
    }
}

void SetTitle(Page* page, const std::string& title) {
    if (page->title != title) {
        page->title = title;
        page->titleChanged = true;
    }
}

void Post(Job job) {
    std::shared_ptr<FetchQueue> q = C().queue;
    if (!q) return;
    {
        std::lock_guard<std::mutex> lock(q->mutex);
        q->jobs.push_back(std::move(job));
    }
    q->wake.notify_one();
}

void WorkerBody(std::shared_ptr<FetchQueue> q, const std::atomic<bool>& stop) {
    while (!stop.load()) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(q->mutex);
            q->wake.wait_for(lock, std::chrono::milliseconds(100), [&] { return !q->jobs.empty() || stop.load(); });
            if (stop.load()) return;
            if (q->jobs.empty()) continue;
            job = std::move(q->jobs.front());
            q->jobs.pop_front();
        }
        if (job.cancel && job.cancel->load()) continue;
        pnet::HttpLimits limits;
        limits.maxBody = job.image ? kMaxImageFileBytes : kMaxPageBytes;
        limits.allowLocal = job.allowLocal;
        Done done;
        done.response = pnet::HttpGet(job.url, limits, job.cancel.get());
        if (!job.image && done.response.error == pnet::HttpError::kNone) {
            const pnet::HttpResponse& r = done.response;
            done.page.assign(r.body.begin(), r.body.end());
            done.page.erase(std::remove(done.page.begin(), done.page.end(), '\0'), done.page.end());
            if (IsHtmlType(r.contentType) && !(job.cancel && job.cancel->load()))
                done.pageWithinBounds = PageWithinBounds(done.page);
        }
        done.job = std::move(job);
        std::lock_guard<std::mutex> lock(q->mutex);
        q->done.push_back(std::move(done));
    }
}

// Replaces the page's document with html (parsed and laid out on the next render).
void ShowDocument(Page* page, const std::string& html, const std::string& base) {
    page->doc.reset();
    page->container = std::make_unique<PageContainer>(PageEvents{
        [handle = page->handle](const std::string& url) {
            Page* p = Find(handle);
            if (p && pnet::UrlScheme(url) == "http") {
                ++p->pendingImages;
                Post(Job{handle, p->serial, url, true, p->cancel, p->local});
            }
        },
        [handle = page->handle](const std::string& url) {
            Page* p = Find(handle);
            if (!p) return;
            if (IsMediaAddress(url)) {
                p->media = url;
                p->mediaPending = true;
                return;
            }
            p->click = url;
            p->clickPending = true;
            p->pendingNavigation = url;
        },
        [handle = page->handle](const std::string& title) {
            if (Page* p = Find(handle)) p->parsedTitle = title;
        }});
    page->container->SetBaseUrl(base);
    page->container->SetClientSize(page->width, page->height);
    page->scrollY = 0;
    page->parsedTitle.clear();
    try {
        page->doc = litehtml::document::createFromUTF8(html.c_str(), page->container.get(), &C().context);
    } catch (...) {
        page->doc.reset();
    }
    SetTitle(page, page->parsedTitle);
    page->needsLayout = true;
    page->needsDraw = true;
}

void PushHistory(Page* page, const std::string& url, bool allowLocal) {
    if (page->historyIndex >= 0 && page->history[static_cast<size_t>(page->historyIndex)] == url) return;
    page->history.resize(static_cast<size_t>(page->historyIndex + 1));
    page->historyAllowLocal.resize(page->history.size());
    page->history.push_back(url);
    page->historyAllowLocal.push_back(allowLocal);
    if (page->history.size() > static_cast<size_t>(kMaxHistory)) {
        page->history.erase(page->history.begin());
        page->historyAllowLocal.erase(page->historyAllowLocal.begin());
    }
    page->historyIndex = static_cast<int>(page->history.size()) - 1;
}

// Starts loading url; addresses that cannot be opened show the refusal page at once. allowLocal: the address may be
// a loopback or private one (the player's and the game's own addresses, and links of a page that is itself local).
void Navigate(Page* page, std::string url, bool addToHistory, bool allowLocal) {
    if (page->cancel) page->cancel->store(true);
    page->cancel = std::make_shared<std::atomic<bool>>(false);
    ++page->serial;
    page->loading = false;
    page->pendingImages = 0;
    if (url.size() >= static_cast<size_t>(kTextSize)) url.resize(static_cast<size_t>(kTextSize - 1));
    // An address typed without a scheme is a web address.
    if (pnet::UrlScheme(url).empty() && !url.empty() && url.find("//") == std::string::npos) url = "http://" + url;
    if (addToHistory)
        PushHistory(page, url, allowLocal);
    SetSite(page, url);
    page->local = false;
    pnet::HttpUrl parsed;
    if (!pnet::ParseHttpUrl(url, &parsed)) {
        ShowDocument(page, MessagePage(kRefusedText), "");
        SetStatus(page, kRefusedText);
        return;
    }
    page->loading = true;
    SetStatus(page, "Loading " + url);
    Post(Job{page->handle, page->serial, url, false, page->cancel, allowLocal});
}

void OnPageFetched(Page* page, const Done& done) {
    page->loading = false;
    const pnet::HttpResponse& r = done.response;
    if (r.error != pnet::HttpError::kNone) {
        const bool refused = r.error == pnet::HttpError::kSchemeRefused || r.error == pnet::HttpError::kAddressRefused;
        ShowDocument(page, MessagePage(refused ? kRefusedText : kFailedText), "");
        SetStatus(page, refused ? std::string(kRefusedText)
                                : std::string(kFailedText) + " (" + pnet::HttpErrorText(r.error) + ")");
        return;
    }
    page->local = r.local;
    if (r.finalUrl != page->site) {
        SetSite(page, r.finalUrl);
        if (page->historyIndex >= 0) page->history[static_cast<size_t>(page->historyIndex)] = r.finalUrl;
    }
    if (IsHtmlType(r.contentType)) {
        if (!done.pageWithinBounds) {
            ShowDocument(page, MessagePage(kFailedText), r.finalUrl);
            SetStatus(page, kFailedText);
            return;
        }
        ShowDocument(page, done.page, r.finalUrl);
    } else if (r.contentType.rfind("text/", 0) == 0) {
        ShowDocument(page, "<html><body><pre>" + Escape(done.page) + "</pre></body></html>", r.finalUrl);
    } else {
        ShowDocument(page, MessagePage(kRefusedText), r.finalUrl);
        SetStatus(page, kRefusedText);
        return;
    }
    SetStatus(page, r.status >= 400 ? "Error " + std::to_string(r.status) : std::string("Done"));
}

void OnImageFetched(Page* page, const Done& done) {
    page->pendingImages = std::max(0, page->pendingImages - 1);
    if (!page->container || done.response.error != pnet::HttpError::kNone || done.response.status >= 400) return;
    auto& images = page->container->Images();
    auto it = images.find(done.job.url);
    if (it == images.end() || !BrowserImages().decode) return;
    DecodedImage decoded;
    const auto& bytes = done.response.body;
    if (!BrowserImages().decode(bytes.data(), bytes.size(), &decoded)) return;
    if (decoded.width <= 0 || decoded.height <= 0 || decoded.width > kMaxImageSide || decoded.height > kMaxImageSide ||
        static_cast<size_t>(decoded.width) * static_cast<size_t>(decoded.height) * 4 > kMaxImageBytes ||
        decoded.pixels.size() != static_cast<size_t>(decoded.width) * static_cast<size_t>(decoded.height))
        return;
    it->second.width = decoded.width;
    it->second.height = decoded.height;
    it->second.pixels = std::move(decoded.pixels);
    page->needsLayout = true;
}

// Hands each fetched result to its page; results of pages gone or navigated away are dropped.
void TakeFetched() {
    std::shared_ptr<FetchQueue> q = C().queue;
    if (!q) return;
    std::deque<Done> done;
    {
        std::lock_guard<std::mutex> lock(q->mutex);
        done.swap(q->done);
    }
    for (const Done& d : done) {
        Page* page = Find(d.job.handle);
        if (!page || page->serial != d.job.serial) continue;
        if (d.job.image) OnImageFetched(page, d);
        else OnPageFetched(page, d);
    }
}

int MaxScroll(const Page* page) {
    int docHeight = page->doc ? page->doc->height() : 0;
    return std::max(0, docHeight - page->height);
}

bool ScrollTo(Page* page, int y) {
    y = std::clamp(y, 0, MaxScroll(page));
    if (y == page->scrollY) return false;
    page->scrollY = y;
    page->needsDraw = true;
    return true;
}

void Layout(Page* page) {
    if (!page->needsLayout) return;
    page->needsLayout = false;
    page->needsDraw = true;
    if (!page->doc) return;
    page->container->SetClientSize(page->width, page->height);
    try {
        page->doc->render(page->width);
    } catch (...) {
        page->doc.reset();
    }
    if (page->doc) page->scrollY = std::clamp(page->scrollY, 0, MaxScroll(page));
}

int32_t CopyText(const std::string& text, char* buffer, int capacity) {
    if (!buffer) return 0;
    size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int32_t>(n);
}

// ---- entry points ---------------------------------------------------------------------------------------------

void Shutdown();

void Init(void*, const char*) {
    Component& c = C();
    if (c.initialised) Shutdown();
    c.context.load_master_stylesheet(kMasterCss);
    c.queue = std::make_shared<FetchQueue>();
    c.worker = new os::Thread;
    std::shared_ptr<FetchQueue> q = c.queue;
    if (!c.worker->Start([q](const std::atomic<bool>& stop) { WorkerBody(q, stop); })) {
        delete c.worker;
        c.worker = nullptr;
        c.queue.reset();
        return;
    }
    c.initialised = true;
}

void Shutdown() {
    Component& c = C();
    for (auto& [handle, page] : c.pages)
        if (page->cancel) page->cancel->store(true);
    c.pages.clear();
    if (c.worker) {
        c.worker->RequestStop();
        if (c.queue) c.queue->wake.notify_all();
        if (c.worker->Join(kJoinBoundMs)) delete c.worker;
        // else: the worker is stuck in a name lookup; it owns its queue and is left to end on its own.
        c.worker = nullptr;
    }
    c.queue.reset();
    c.context = litehtml::context();
    c.initialised = false;
}

int32_t Create(int32_t width, int32_t height, const char* url) {
    Component& c = C();
    if (!c.initialised || width <= 0 || height <= 0 || width > kMaxPageSide || height > kMaxPageSide) return 0;
    if (c.nextHandle == INT32_MAX) return 0;  // handles are never reused
    auto page = std::make_unique<Page>();
    page->handle = c.nextHandle++;
    page->width = width;
    page->height = height;
    page->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFFFFFFFFu);
    Page* p = page.get();
    c.pages[p->handle] = std::move(page);
    if (url && *url)
        Navigate(p, url, true, true);
    else ShowDocument(p, "<html><body></body></html>", "");
    return p->handle;
}

void Destroy(int32_t handle) {
    Page* page = Find(handle);
    if (!page) return;
    if (page->cancel) page->cancel->store(true);
    C().pages.erase(handle);
}

int32_t Step(int32_t handle, int delta) {
    Page* page = Find(handle);
    if (!page) return 0;
    int target = page->historyIndex + delta;
    if (target < 0 || target >= static_cast<int>(page->history.size())) return 0;
    page->historyIndex = target;
    const size_t entry = static_cast<size_t>(target);
    Navigate(page, page->history[entry], false,
             entry < page->historyAllowLocal.size() && page->historyAllowLocal[entry]);
    return 1;
}
int32_t Back(int32_t handle) { return Step(handle, -1); }
int32_t Forward(int32_t handle) { return Step(handle, 1); }

int32_t StopLoading(int32_t handle) {
    Page* page = Find(handle);
    if (!page || (!page->loading && page->pendingImages == 0)) return 0;
    page->cancel->store(true);
    ++page->serial;
    page->loading = false;
    page->pendingImages = 0;
    SetStatus(page, "Stopped");
    return 1;
}

void NewURL(int32_t handle, const char* url) {
    Page* page = Find(handle);
    if (page && url)
        Navigate(page, url, true, true);
}

int32_t GetWidth() { return 0; }
int32_t GetHeight() { return 0; }

void Resize(int32_t handle, int32_t width, int32_t height) {
    Page* page = Find(handle);
    if (!page || width <= 0 || height <= 0 || width > kMaxPageSide || height > kMaxPageSide) return;
    page->width = width;
    page->height = height;
    page->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFFFFFFFFu);
    page->needsLayout = true;
}

int32_t Scroll(int32_t handle, int32_t amount) {
    Page* page = Find(handle);
    if (!page) return 0;
    Layout(page);
    int64_t delta = -static_cast<int64_t>(amount) * kWheelStep / kWheelNotch;
    delta = std::clamp<int64_t>(delta, -(1 << 20), 1 << 20);
    return ScrollTo(page, page->scrollY + static_cast<int>(delta)) ? 1 : 0;
}

int32_t GetStatus(int32_t handle, char* buffer) {
    Page* page = Find(handle);
    return CopyText(page ? page->status : std::string(), buffer, kStatusTextSize);
}
int32_t GetSite(int32_t handle, char* buffer) {
    Page* page = Find(handle);
    return CopyText(page ? page->site : std::string(), buffer, kTextSize);
}
int32_t GetTitle(int32_t handle, char* buffer) {
    Page* page = Find(handle);
    return CopyText(page ? page->title : std::string(), buffer, kTextSize);
}
int32_t GetClick(int32_t handle, char* buffer) {
    Page* page = Find(handle);
    return CopyText(page ? page->click : std::string(), buffer, kTextSize);
}
int32_t GetMedia(int32_t handle, char* buffer) {
    Page* page = Find(handle);
    return CopyText(page ? page->media : std::string(), buffer, kTextSize);
}

int32_t Update(int32_t handle, int32_t* canGoBack, int32_t* canGoForward, int32_t* o1, int32_t* o2, int32_t* o3,
               int32_t* o4, int32_t* o5) {
    TakeFetched();
    Page* page = Find(handle);
    int32_t* outs[5] = {o1, o2, o3, o4, o5};
    if (!page) {
        for (int32_t* o : outs)
            if (o) *o = 0;
        return 0;
    }
    if (canGoBack) *canGoBack = page->historyIndex > 0 ? 1 : 0;
    if (canGoForward) *canGoForward = page->historyIndex + 1 < static_cast<int>(page->history.size()) ? 1 : 0;
    const bool flags[5] = {page->statusChanged, page->siteChanged, page->clickPending, page->titleChanged,
                           page->mediaPending};
    for (int i = 0; i < 5; ++i)
        if (outs[i]) *outs[i] = flags[i] ? 1 : 0;
    page->statusChanged = page->siteChanged = page->clickPending = page->titleChanged = page->mediaPending = false;
    return page->loading || page->pendingImages > 0 ? 1 : 0;
}

const uint8_t* Render(int32_t handle, int32_t* pitch, int32_t* format) {
    Page* page = Find(handle);
    if (!page) return nullptr;
    Layout(page);
    if (!page->needsDraw) return nullptr;
    page->needsDraw = false;
    FillWhite(&page->pixels, page->pixels.size());
    if (page->doc) {
        Canvas canvas;
        canvas.pixels = page->pixels.data();
        canvas.width = page->width;
        canvas.height = page->height;
        page->container->BeginDraw(&canvas);
        litehtml::position clip(0, 0, page->width, page->height);
        try {
            page->doc->draw(reinterpret_cast<litehtml::uint_ptr>(&canvas), 0, -page->scrollY, &clip);
        } catch (...) {
        }
        page->container->BeginDraw(nullptr);
    }
    if (pitch) *pitch = page->width * 4;
    if (format) *format = kFormatBGRA;
    return reinterpret_cast<const uint8_t*>(page->pixels.data());
}

void ClearFocus() {}

void Mouse(int32_t handle, int32_t x, int32_t y, int kind) {
    Page* page = Find(handle);
    if (!page || !page->doc) return;
    Layout(page);
    litehtml::position::vector boxes;
    bool changed = false;
    int docY = y + page->scrollY;
    try {
        if (kind == 0) changed = page->doc->on_mouse_over(x, docY, x, y, boxes);
        else if (kind == 1) changed = page->doc->on_lbutton_down(x, docY, x, y, boxes);
        else changed = page->doc->on_lbutton_up(x, docY, x, y, boxes);
    } catch (...) {
    }
    if (changed) page->needsDraw = true;
    // A clicked link opens once litehtml has finished with the old document.
    if (!page->pendingNavigation.empty()) {
        std::string url = std::move(page->pendingNavigation);
        page->pendingNavigation.clear();
        // A link leads to a local address only from a page that is itself local.
        Navigate(page, url, true, page->local);
    }
}
void MouseMove(int32_t handle, int32_t x, int32_t y) { Mouse(handle, x, y, 0); }
void MouseDown(int32_t handle, int32_t x, int32_t y) { Mouse(handle, x, y, 1); }
void MouseUp(int32_t handle, int32_t x, int32_t y) { Mouse(handle, x, y, 2); }

void Keyboard(int32_t handle, int32_t key) {
    Page* page = Find(handle);
    if (!page) return;
    Layout(page);
    int y = page->scrollY;
    switch (key) {
        case kKeyUp: y -= kLineStep; break;
        case kKeyDown: y += kLineStep; break;
        case kKeyPageUp: y -= std::max(1, page->height - kLineStep); break;
        case kKeyPageDown:
        case kKeySpace: y += std::max(1, page->height - kLineStep); break;
        case kKeyHome: y = 0; break;
        case kKeyEnd: y = MaxScroll(page); break;
        default: return;
    }
    ScrollTo(page, y);
}

const BrowserEntryPoints kLiteHtml = {Init,      Shutdown,  Create,     Destroy,   Back,      Forward,
                                      StopLoading, NewURL,  GetWidth,   GetHeight, Resize,    Scroll,
                                      GetStatus, GetSite,   GetTitle,   GetClick,  GetMedia,  Update,
                                      Render,    ClearFocus, MouseUp,   MouseDown, MouseMove, Keyboard};

}  // namespace

const BrowserEntryPoints* LiteHtmlBrowser() { return &kLiteHtml; }

bool DrawHtmlPage(const char* html, size_t size, int width, int height, std::vector<uint32_t>* pixels) {
    if (!pixels || width <= 0 || height <= 0 || width > kMaxPageSide || height > kMaxPageSide) return false;
    FillWhite(pixels, static_cast<size_t>(width) * static_cast<size_t>(height));
    if (!html || size > kMaxPageBytes) return false;
    std::string text(html, size);
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    if (!PageWithinBounds(text)) return false;
    // The default styles, parsed once: documents only read them, as the backend's pages share one context.
    static litehtml::context* const context = [] {
        static litehtml::context shared;
        shared.load_master_stylesheet(kMasterCss);
        return &shared;
    }();
    PageContainer container(PageEvents{});
    container.SetClientSize(width, height);
    Canvas canvas;
    canvas.pixels = pixels->data();
    canvas.width = width;
    canvas.height = height;
    try {
        litehtml::document::ptr doc = litehtml::document::createFromUTF8(text.c_str(), &container, context);
        if (!doc) return false;
        doc->render(width);
        container.BeginDraw(&canvas);
        litehtml::position clip(0, 0, width, height);
        doc->draw(reinterpret_cast<litehtml::uint_ptr>(&canvas), 0, 0, &clip);
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace browser
