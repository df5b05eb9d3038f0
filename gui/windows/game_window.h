// GameWindow: the base class of every game window. It owns the top-level Wnd glyph with the skinned frame, title,
// close and minimise buttons, keeps the placement the layout file saves, routes its glyphs' messages to OnEvent,
// clamps itself to the screen, plays the opening and closing sounds and takes part in tab groups. Every built
// window is in one global window list. Main thread only.
#pragma once

#include <cstdint>

#include "gui/windows/window_placement.h"

struct Glyph;
struct GlyphMessage;
struct V3DLIST;

// Frame style bits (GameWindow::frameFlags).
enum : uint32_t {
    GWF_MINIMIZED = 0x1,
    GWF_CLOSE = 0x20,
    GWF_MINIMIZE = 0x40,
    GWF_TITLED = 0x80,
    GWF_HOVER_FRAME = 0x100,
    GWF_FRAMELESS = 0x200,
    GWF_ESCAPE_HIDES = 0x400,
    GWF_IMMOVABLE = 0x800,
    GWF_TOOLTIP_STYLE = 0x1000,
    GWF_SCALABLE = 0x2000,
    GWF_RESIZABLE = 0x4000,
    GWF_TITLE_BAR_GROUP = 0x10E0,  // close, minimise, titled, tooltip-style
};

class GameWindow;

// One entry of a leader's tab list: the member and its tab button (both the entry and the button belong to the list).
struct TabEntry {
    GameWindow* window;
    Glyph* button;
};

// The control id of every tab button.
inline constexpr int32_t kTabButtonId = 850;

class GameWindow {
public:
    GameWindow();
    // Slot 0. Hides and frees the glyph, leaves the tab group, and leaves the global window list.
    virtual ~GameWindow();
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    // ---- The virtual slots, in order -----------------------------------------------------------------------
    virtual void Show(bool show, bool playSound);  // 1
    virtual void SetUIVisible(bool visible);       // 2
    virtual void ToggleMinimized();                // 3
    virtual int32_t OnEvent(Glyph* glyph, int32_t message,
                            intptr_t* args);  // 4: args = the message's words after its code
    virtual bool WantsKey(Glyph* focus, int32_t virtualKey, bool* forTextField);  // 5
    virtual void SetFont(int32_t font);                                           // 6
    virtual void SetTitle(const char* title, bool active);                        // 7
    virtual void GetPlacement(WindowPlacement* placement);                        // 8
    virtual void SetAlpha(int32_t kind, int32_t alpha);                           // 9: kind 1 frame, else content
    virtual void SetContentAlpha(int32_t alpha);                                  // 10
    virtual void SetFrameAlpha(int32_t alpha);                                    // 11
    virtual void SetScale(int32_t level);                                         // 12
    virtual int32_t GetScale();                                                   // 13
    virtual bool CanJoinTabGroup();                                               // 14
    virtual int32_t GetTabGroupKind();                                            // 15
    virtual void Close();                                                         // 16
    virtual bool OnTabContextMenu(int32_t x, int32_t y);                          // 17
    virtual void OnNewTabClicked();                                               // 18
    virtual void GetTitle(char* buffer, int32_t size);                            // 19

    // ---- Frame ---------------------------------------------------------------------------------------------
    // Builds the frame under parent; the Wnd glyph, or null when none was made. A null title sets none.
    static Glyph* BuildFrame(GameWindow* window, Glyph* parent, int32_t controlId, uint32_t frameFlags,
                             const WindowPlacement* placement, const char* title);
    static Glyph* BuildFrameSimple(GameWindow* window, Glyph* parent, int32_t controlId, uint32_t frameFlags, int32_t x,
                                   int32_t y, int32_t clientWidth, int32_t clientHeight, const char* title);
    static void ResetState(GameWindow* window);
    // (-1, -1): the current position. Also records the position as the normal (or minimised) one.
    static void ClampToScreen(GameWindow* window, int32_t x, int32_t y, bool force);
    static void MoveBy(GameWindow* window, int32_t dx, int32_t dy);
    static bool IsVisible(const GameWindow* window);
    static bool IsShownOrGrouped(const GameWindow* window);
    static void ShowFrame(GameWindow* window, bool show, bool includeTitle);
    static void SetPackedAlphas(GameWindow* window, uint16_t packed);
    static void SetMinClientSize(GameWindow* window, int32_t width, int32_t height);
    static void SetMaxClientSize(GameWindow* window, int32_t width, int32_t height);
    static void SetHiddenWithGroup(GameWindow* window, bool show);
    static void ApplyFrameSkin(GameWindow* window);
    // Title-bar button placement: right offset (from the glyph's right edge), y, width and height.
    static void GetCloseButtonPos(GameWindow* window, int32_t* right, int32_t* y, int32_t* width, int32_t* height);
    static void GetMinButtonPos(GameWindow* window, int32_t* right, int32_t* y);
    // Client size of the client glyph (zeros without one; null outs skipped); position of the Wnd glyph.
    static void GetClientSize(const GameWindow* window, int32_t* width, int32_t* height);
    static void GetPosition(const GameWindow* window, int32_t* x, int32_t* y);

    // ---- Global window list --------------------------------------------------------------------------------
    // The window whose glyph is the glyph, is its parent or contains its parent; null when none.
    static GameWindow* FindWindowOfGlyph(Glyph* glyph);
    // Deletes every listed window (slot 0), first to last.
    static void DestroyAllWindows();
    static V3DLIST* WindowList();

    // ---- Tab groups ----------------------------------------------------------------------------------------
    static Glyph* CreateTabButton(GameWindow* window, GameWindow* leader, bool leadersOwn,
                                  int32_t (*handler)(Glyph*, GlyphMessage*));
    static void AddToGroup(GameWindow* window, GameWindow* leader, int32_t index);
    static void AddToGroupAt(GameWindow* window, GameWindow* leader, bool addLeaderFirst, int32_t index);
    static TabEntry* FindTabEntry(GameWindow* leader, GameWindow* window);
    static GameWindow* FindWindowOfTab(GameWindow* leader, Glyph* button);
    static void LayoutTabs(GameWindow* leader);
    static void MergeTabGroup(GameWindow* source, GameWindow* target, bool includeSource, bool showTarget,
                              int32_t index);
    static void JoinTabGroup(GameWindow* window, GameWindow* target, int32_t index);
    static bool JoinTabGroupAt(GameWindow* window, bool usePointer);
    static GameWindow* FindTabGroupTarget(GameWindow* window, bool usePointer, int32_t* index);
    static int32_t TabIndexAtPointer(int32_t py, GameWindow* target, int32_t px);
    static void LeaveTabGroup(GameWindow* window, GameWindow* leader);
    static void DetachFromTabGroup(GameWindow* window, bool keepAsMember);
    static void LeaveOrDetach(GameWindow* window);
    static void FreeTabList(GameWindow* window);
    static void SnapToGroupLeader(GameWindow* window);
    static void MoveGroupToLeader(GameWindow* leader);
    static void MatchMemberClientSizes(GameWindow* leader);
    static bool IsResizable(const GameWindow* window);
    static void ShowGroup(GameWindow* leader, bool show);
    static void ActivateTab(GameWindow* leader, Glyph* button);
    static void UpdateTabLabel(GameWindow* window);
    static int32_t GetTabPosition(GameWindow* window);
    static GameWindow* GetTabMemberAt(GameWindow* window, int32_t index);
    static void RejoinTabGroups();
    static void BeginTabDragProxy(GameWindow* window, int32_t offsetX, int32_t offsetY);
    static int32_t TabButtonHandler(Glyph* button, GlyphMessage* message);
    static int32_t DragProxyHandler(Glyph* proxy, GlyphMessage* message);

    // The handler overrides of the Wnd glyph and of the client glyph.
    static int32_t FrameHandler(Glyph* glyph, GlyphMessage* message);
    static int32_t ClientHandler(Glyph* glyph, GlyphMessage* message);

    Glyph* glyph = nullptr;
    Glyph* client = nullptr;
    uint32_t frameFlags = 0;
    uint8_t spare = 0;
    bool hiddenByUIHide = false;
    bool hiddenWithGroup = false;
    const char* skinName = nullptr;
    bool squareClient = false;
    int32_t squareExtra = 0;
    Glyph* closeButton = nullptr;
    Glyph* minButton = nullptr;
    int32_t normalX = 0, normalY = 0;
    int32_t minimizedX = 0, minimizedY = 0;
    int32_t rememberedWidth = 0, rememberedHeight = 0;
    uint8_t frameAlpha = 255;
    uint8_t contentAlpha = 255;
    bool hasNormalPos = false;
    bool hasMinimizedPos = false;
    int32_t storedTabPosition = 0;
    int32_t scale = 0;
    bool dragging = false;
    float hoverStart = 0;
    float hoverEnd = 0;
    void (*onClose)(GameWindow* window) = nullptr;
    V3DLIST* tabs = nullptr;  // of TabEntry*
    GameWindow* leader = nullptr;
    Glyph* dragProxy = nullptr;
    int32_t tabRowX = 0, tabRowsHeight = 0, tabRowHeight = 0;
    bool attention = false;
    // Numbers every window made in this run, never reused: a holder that keeps a window's address can tell the
    // window it was given from a later one made at the same address.
    const uint64_t serial;
};
