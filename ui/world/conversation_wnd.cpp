// The conversation window: building it, a page of speech with its answers, choosing an answer, the highlight and
// the speaker's name, and what showing and hiding it tell the speaker and the server.
#include "ui/world/conversation_wnd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/log.h"
#include "game/entities/actor_utils.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/frame.h"
#include "gui/widgets/gui_font.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "net/packet_buffer.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"
#include "render/v3d_font.h"
#include "ui/ui_shell.h"
#include "ui/window_skins.h"
#include "ui/world/mission_links.h"
#include "ui/world/mission_local.h"

namespace {

// Runs the conversation with a questor in one window. OpenPage sets the speaker and the speech,
// shows the window if it is hidden, and stacks the answers below the speech; contentHeight carries
// the running height, which Layout then gives to the frame. OnEvent turns pointer input into a
// highlight or a link activation, and an answer's link leads to SendResponse. Show tells the
// speaker and the server of the opening or the leaving. It reads the sendLeave flag, so a caller
// that wants a silent close must clear the flag first.
ConversationWnd* g_current = nullptr;

// The icon picture of each answer kind 1..4; any other kind has none.
constexpr const char* kKindPictures[] = {"next", "event", "cancel", "ok"};
// The height kept for the speech when its text is null; an empty string is measured instead.
constexpr int32_t kNullTextHeight = 24;
constexpr int32_t kTextX = 10, kTextY = 24, kTextHeight = 100;
constexpr int32_t kContentMargin = 40;
constexpr int32_t kAnswerGap = 5;
constexpr int32_t kBarLead = 20;
constexpr int32_t kDefaultFontSize = 2;

// Kinds count from 1, so kind 2 gives "event", while 0 and 5 give null.
const char* KindPicture(uint8_t kind) {
    return kind >= 1 && kind <= 4 ? kKindPictures[kind - 1] : nullptr;
}

// The result stays within 1 to 4 whatever the hook returns; without a hook it is 2.
int32_t FontSize() {
    const ConversationLinks& l = TheConversationLinks();
    const int32_t size = l.fontSize ? l.fontSize() : kDefaultFontSize;
    return std::clamp(size, 1, 4);
}

int32_t TextFont() {
    const ConversationLinks& l = TheConversationLinks();
    return l.font ? l.font(FontSize()) : 0;
}

// Grows with the font: 320 for size 1, 340 for size 2 and 380 for size 4.
int32_t WindowWidth() {
    return FontSize() * 20 + 300;
}

void Rgba(int32_t index, uint8_t out[4]) {
    GetSkinPaletteColor(index, CurrentSkinPalettes(), out);
}

// The link of an answer carries its index + 1 (a zero user value would hand the link's text instead).
void OnAnswerLink(Glyph* parent, intptr_t value) {
    // The glyph may belong to no conversation window, in which case the cast gives null and the
    // click is dropped. A value of 3 means answer 2, whose code is then read from its userA.
    auto* w = dynamic_cast<ConversationWnd*>(GameWindow::FindWindowOfGlyph(parent));
    const int32_t index = int32_t(value) - 1;
    Glyph* answer = w ? w->Answer(index) : nullptr;
    if (answer)
        w->OnResponseClicked(uint8_t(answer->userA));
}

// A null id never reaches the hook. Show passes a null name with size 0 when it needs to know only
// whether the speaker is there.
bool SpeakerFound(const UID& who, char* name, size_t size) {
    const ConversationLinks& l = TheConversationLinks();
    return !who.IsNull() && l.findSpeaker && l.findSpeaker(who, name, size);
}

}  // namespace

ConversationLinks& TheConversationLinks() {
    static ConversationLinks links;
    return links;
}

// The window built last becomes the current one.
ConversationWnd::ConversationWnd() {
    g_current = this;
}

// Clears the pointer only if it is still this window's, so destroying an older window leaves a
// newer one current.
ConversationWnd::~ConversationWnd() {
    if (g_current == this)
        g_current = nullptr;
}

ConversationWnd* ConversationWnd::Current() {
    return g_current;
}

// A given placement decides the position, not the size: width and height are overwritten here. An
// x of -1 stands for no position and takes the default one.
bool ConversationWnd::Build(Glyph* parent, const WindowPlacement* placement) {
    WindowPlacement p = placement ? *placement : WindowPlacement{};
    p.width = WindowWidth();
    p.height = kHeight;
    if (!placement || p.x == -1) {
        p.x = kDefaultX;
        p.y = kDefaultY;
    }
    if (!BuildFrame(this, parent, kFrameKind, kFrameFlags, &p, "Questor") || !client)
        return false;
    // Calls the base method by name, so that the override's messages and hooks stay out of
    // building the window.
    GameWindow::Show(false, false);
    Picture::SetPicture(client, mission_local::Bitmap("bg1"));
    int32_t cw = 0;
    GetClientSize(this, &cw, nullptr);
    if (Glyph* text =
            CreateControl(client, LabelClassId, cw - 20, kTextHeight, kTextX, kTextY, kTextId, "", nullptr, nullptr)) {
        Edit::SetFont(text, TextFont());
        Edit::SetWordWrap(text, 1);
        Edit::AddLineBreakToken(text, "\n");
        // This token is a backslash followed by the letter n, so text that carries the escape
        // unconverted breaks its lines too.
        Edit::AddLineBreakToken(text, "\\n");
    }
    return true;
}

// Answers are found by their control id and not kept in a list. An index out of range gives null,
// so the -1 of AnswerAt can be passed straight in.
Glyph* ConversationWnd::Answer(int32_t index) const {
    return client && index >= 0 && index < kMaxAnswers ? Glyph::FindChildById(client, kAnswerFirst + index) : nullptr;
}

Glyph* ConversationWnd::TextLabel() const {
    return client ? Glyph::FindChildById(client, kTextId) : nullptr;
}

// Measures the speech and starts contentHeight afresh, so it must run before the answers of a page
// are added.
void ConversationWnd::SetText(const char* text) {
    Glyph* label = TextLabel();
    int32_t cw = 0;
    GetClientSize(this, &cw, nullptr);
    int32_t height = kNullTextHeight;
    if (label) {
        // The width is set before the text, so that the lines counted below are wrapped to the
        // present client width.
        Glyph::Resize(label, cw - 20, label->height);
        Edit::SetText(label, text ? text : "");
        if (text) {
            height = 0;
            for (int32_t i = 0, n = Edit::GetLineCount(label); i < n; ++i)
                if (Glyph* line = Edit::GetLine(label, i))
                    height += line->height;
        }
        Glyph::Resize(label, cw - 20, height);
    }
    // This is also the y of the first answer: three lines of 14 give 42 + 40 = 82. The cap keeps
    // the sum within the 16-bit field.
    contentHeight = int16_t(std::min(height + kContentMargin, 0x7FFF));
}

// Places the answer at contentHeight and then moves contentHeight past it, so answers must be
// added from top to bottom. A refused answer returns false with the height unchanged and leaves no
// gap.
bool ConversationWnd::AddResponse(int32_t index, uint8_t code, uint8_t kind, const char* text) {
    if (index < 0 || index >= kMaxAnswers || !text || !text[0] || !client)
        return false;
    int32_t cw = 0;
    GetClientSize(this, &cw, nullptr);
    const char* pictureName = KindPicture(kind);
    V3DBITMAP* icon = pictureName ? mission_local::Bitmap(pictureName) : nullptr;
    const int32_t iconWidth = icon ? icon->width : kIconWidth;
    const int32_t y = contentHeight;
    Glyph* answer = CreateControl(client, StringClassId, cw - 40, kMinAnswerHeight, kAnswerX, y, kAnswerFirst + index,
                                  nullptr, nullptr, nullptr);
    if (!answer)
        return false;
    String::SetWordWrap(answer, 1);
    String::SetLinkTextWithFont(answer, text, TextFont(), OnAnswerLink, intptr_t(index) + 1);
    uint8_t c[4];
    Rgba(kAnswerColour, c);
    String::SetColor(answer, c[0], c[1], c[2], c[3]);
    // The second colour is the highlighted answer's.
    Rgba(kAnswerLinkColour, c);
    String::SetSelectionColor(answer, c[0], c[1], c[2], c[3]);
    String::SetSelectionBackColor(answer, 0, 0, 0, 0);
    // The height follows from wrapping the text at the answer's width, but doesn't drop below the
    // minimum.
    const int32_t height = std::max(String::Layout(answer, cw - 40, 1), kMinAnswerHeight);
    Glyph::Resize(answer, cw - 40, height);
    answer->userA = code;
    if (pictureName) {
        // The icon stands left of the answer and is centred on its height: for y 82, height 30 and
        // an icon 16 high, the top is 82 + 7 = 89. If the bitmap is missing, a control of size 0
        // is still made, and its userA keeps the kind for Relayout.
        const int32_t iw = icon ? icon->width : 0, ih = icon ? icon->height : 0;
        if (Glyph* picture = CreateControl(client, PictureClassId, iw, ih, kAnswerX - iconWidth, y + (height - ih) / 2,
                                           kIconFirst + index, nullptr, nullptr, nullptr)) {
            mission_local::SetPictureNamed(picture, pictureName);
            picture->userA = kind;
        }
    }
    // An answer 30 high at y 82 puts the next one at 82 + 30 + 5 = 117.
    contentHeight = int16_t(std::min(contentHeight + height + kAnswerGap, 0x7FFF));
    return true;
}

// One sweep over the ids removes answers and icons alike, which relies on the icon ids lying above
// the answer ids. contentHeight isn't touched; SetText resets it.
void ConversationWnd::ClearResponses() {
    if (!client)
        return;
    for (int32_t id = kAnswerFirst; id < kIconFirst + kMaxAnswers; ++id)
        if (Glyph* g = Glyph::FindChildById(client, id))
            Glyph::Free(g);
}

// Has to follow the last AddResponse, because it fits the frame to the final contentHeight. The
// size remembered is the outer one of the frame, and the clamp comes last because it depends on
// that size.
void ConversationWnd::Layout() {
    if (!glyph || !client)
        return;
    int32_t cw = 0;
    GetClientSize(this, &cw, nullptr);
    Frame::SetClientSize(glyph, cw, contentHeight);
    rememberedWidth = glyph->width;
    rememberedHeight = glyph->height;
    ClampToScreen(this, -1, -1, false);
}

void ConversationWnd::OpenPage(const UID& who, const char* text, const ConversationResponse* responses, int count) {
    if (IsVisible(this) && !(speaker == who)) {
        // The old speaker is left without a leave message: the server moved the conversation on.
        sendLeave = 0;
        Show(false, true);
    }
    // Assigned after the hide above, which still needs the old speaker for the farewell.
    speaker = who;
    SetText(text);
    char name[128] = {};
    const bool found = SpeakerFound(who, name, sizeof name);
    // A further page from the same speaker in an open window skips this block, so there is no
    // second greeting.
    if (!IsVisible(this)) {
        if (found) {
            std::snprintf(speakerName, sizeof speakerName, "%s", name);
            if (TheConversationLinks().lookAtPlayer)
                TheConversationLinks().lookAtPlayer(who, true);
        }
        // A page that opens the window starts a conversation the player may walk away from, also after a server
        // close or a change of speaker cleared the flag.
        sendLeave = 1;
        Show(true, true);
    }
    ClearResponses();
    highlighted = kNone;
    // Answers beyond kMaxAnswers are dropped, and a null list gives a page without any.
    count = std::clamp(count, 0, kMaxAnswers);
    for (int i = 0; responses && i < count; ++i)
        AddResponse(i, responses[i].code, responses[i].type, responses[i].text);
    Layout();
}

void ConversationWnd::CloseByServer() {
    if (!IsVisible(this))
        return;
    // Cleared before the hide, because Show reads it to decide whether to send the leave message.
    sendLeave = 0;
    Show(false, true);
}

void ConversationWnd::Show(bool show, bool playSound) {
    // Hiding a hidden window ends no conversation: no leave, no farewell, and the target stays.
    if (!show && !IsVisible(this))
        return;
    GameWindow::Show(show, playSound);
    // Looked up again on each call, since the speaker may have gone since the page opened. Without
    // one, the look-at and voice hooks are skipped, but the target is still cleared and the leave
    // still sent.
    const bool found = SpeakerFound(speaker, nullptr, 0);
    const ConversationLinks& l = TheConversationLinks();
    const MissionLinks& m = TheMissionLinks();
    if (show) {
        if (m.leaveCombatMode)
            m.leaveCombatMode();
    } else {
        if (found && l.lookAtPlayer)
            l.lookAtPlayer(speaker, false);
        if (l.clearTarget)
            l.clearTarget();
        if (m.runQueuedCombatMode)
            m.runQueuedCombatMode();
        if (sendLeave)
            SendLeave();
        highlighted = kNone;
    }
    if (found && playSound && l.playVoice)
        l.playVoice(speaker, show ? "conv_greet" : "conv_leave");
}

// Nothing here closes the window; it stays up after the answer is sent.
void ConversationWnd::OnResponseClicked(uint8_t code) {
    UiShellCall::PlaySound("drop");
    SendResponse(code);
}

// Clearing the highlight first means that a code no answer carries leaves none lit. If two answers
// share a code, the first one is lit. The code is sent in either case.
void ConversationWnd::SendResponse(uint8_t code) {
    // The highlight follows the answer that carries the code (none when no shown answer does).
    Highlight(kNone, false);
    for (int32_t i = 0; i < kMaxAnswers; ++i)
        if (Glyph* a = Answer(i); a && a->userA == code) {
            Highlight(i, false);
            break;
        }
    LogPrintf(8, "Questor Response: %d", int32_t(code));
    UiShellCall::PlaySound("select");
    if (PacketBuffer* out = mission_local::Begin(kMsgAnswer)) {
        out->WriteUInt32(speaker.low);
        out->WriteUInt32(speaker.high);
        out->WriteUInt8(code);
        out->EndMessage();
    }
}

void ConversationWnd::SendLeave() {
    if (PacketBuffer* out = mission_local::Begin(kMsgCloseQuestor)) {
        out->WriteUInt32(speaker.low);
        out->WriteUInt32(speaker.high);
        out->EndMessage();
    }
}

// Returns early for the same index, so the sound doesn't repeat while the pointer rests on an
// answer. An index without an answer just clears the old highlight.
void ConversationWnd::Highlight(int32_t index, bool sound) {
    if (index == highlighted)
        return;
    if (Glyph* old = Answer(highlighted))
        String::ClearSelection(old);
    Glyph* now = Answer(index);
    highlighted = now ? int8_t(index) : kNone;
    if (now) {
        String::AddStyle(now, STR_SELECTED);
        if (sound)
            UiShellCall::PlaySound("highlight");
    }
}

// The right and bottom edges are outside: an answer at y 100 with height 30 covers 100 to 129. The
// gaps between answers give -1.
int32_t ConversationWnd::AnswerAt(int32_t x, int32_t y) const {
    for (int32_t i = 0; i < kMaxAnswers; ++i)
        if (const Glyph* a = Answer(i);
            a && x >= a->absX && x < a->absX + a->width && y >= a->absY && y < a->absY + a->height)
            return i;
    return -1;
}

void ConversationWnd::PaintBar() {
    const Glyph* a = Answer(highlighted);
    if (!a)
        return;
    uint8_t left[4], middle[4], right[4];
    Rgba(kBarLeft, left);
    Rgba(kBarMiddle, middle);
    Rgba(kBarRight, right);
    // The bar starts 20 left of the answer, to run behind its icon. The second half takes the
    // remainder, so an odd width leaves no gap: 281 splits into 140 and 141.
    const int32_t x = a->absX - kBarLead, width = a->width + kBarLead, half = width / 2;
    V3D_FillRectGradient(x, a->absY, half, a->height, left[0], left[1], left[2], left[3], middle[0], middle[1],
                         middle[2], middle[3]);
    V3D_FillRectGradient(x + half, a->absY, width - half, a->height, middle[0], middle[1], middle[2], middle[3],
                         right[0], right[1], right[2], right[3]);
}

void ConversationWnd::PaintName() {
    const ConversationLinks& l = TheConversationLinks();
    V3DFONT* face = Font::GetFace(l.titleFont ? l.titleFont() : 0, 0);
    if (!face || !speakerName[0] || !client)
        return;
    uint8_t c[4];
    // The shadow is drawn first, one pixel right of and below the name, so that the name covers
    // it.
    Rgba(kNameShadow, c);
    V3D_SetTextColorRGBA(c[0], c[1], c[2], c[3]);
    V3D_DrawString(face, client->absX + 12, client->absY + 3, 0.0f, speakerName);
    Rgba(kNameColour, c);
    V3D_SetTextColorRGBA(c[0], c[1], c[2], c[3]);
    V3D_DrawString(face, client->absX + 11, client->absY + 2, 0.0f, speakerName);
}

int32_t ConversationWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    if (g == client && client) {
        switch (message) {
            case GM_PAINT: {
                // The bar lies behind the answers: it is drawn with the client's own picture, before its children.
                const int32_t result = GameWindow::OnEvent(g, message, args);
                PaintBar();
                return result;
            }
            case GM_PAINT_AFTER:
                // Drawn after the children, so the name lies on top of them.
                PaintName();
                break;
            case GM_BUTTON_DOWN: {
                const int32_t index = args ? AnswerAt(int32_t(args[1]), int32_t(args[2])) : -1;
                Glyph* answer = Answer(index);
                if (!answer)
                    break;
                Highlight(index, false);
                // Activates the answer's first link wherever in its rectangle the press fell, so
                // the player needn't hit the text itself. The 1 returned below keeps the press
                // from the base handler.
                if (StringData* d = String::Data(answer); d && d->links && String::GetLinkCount(answer) > 0)
                    String::ActivateLink(answer, String::GetLinkAt(answer, 0));
                return 1;
            }
            case GM_POINTER_MOVE: {
                const int32_t index = args ? AnswerAt(int32_t(args[1]), int32_t(args[2])) : -1;
                // Moving off the answers gives -1 and is ignored, so the last highlight stays lit.
                if (index >= 0 && index != highlighted)
                    Highlight(index, true);
                break;
            }
            default:
                break;
        }
    }
    return GameWindow::OnEvent(g, message, args);
}

// Applies a changed font size to the window: new width, new text font, then the page built again
// from its own controls.
void ConversationWnd::Relayout() {
    if (!glyph || !client)
        return;
    int32_t cw = 0, ch = 0;
    GetClientSize(this, &cw, &ch);
    Frame::SetClientSize(glyph, WindowWidth(), ch);
    if (Glyph* text = TextLabel())
        Edit::SetFont(text, TextFont());
    // A hidden window needs no more than this, as OpenPage sets the text and answers anew when it
    // opens.
    if (!IsVisible(this))
        return;
    struct Saved {
        uint8_t code = 0, kind = 0;
        char text[kMaxAnswerText] = {};
    };
    // ClearResponses frees the controls that hold the texts and codes, so they are copied out
    // before it runs.
    Saved saved[kMaxAnswers];
    int32_t n = 0;
    for (; n < kMaxAnswers; ++n) {
        Glyph* a = Answer(n);
        if (!a)
            break;
        std::snprintf(saved[n].text, sizeof saved[n].text, "%s", String::GetText(a) ? String::GetText(a) : "");
        saved[n].code = uint8_t(a->userA);
        Glyph* icon = Glyph::FindChildById(client, kIconFirst + n);
        // The kind lives in the icon's userA. An answer without an icon gets 0, which AddResponse
        // again gives no picture.
        saved[n].kind = icon ? uint8_t(icon->userA) : 0;
    }
    auto text = std::make_unique<char[]>(kMaxText);
    text[0] = '\0';
    if (Glyph* label = TextLabel())
        Edit::GetText(label, text.get(), kMaxText);
    ClearResponses();
    // Resets contentHeight for the new width and font, so it must come before the answers are
    // added back under their old indices.
    SetText(text.get());
    for (int32_t i = 0; i < n; ++i)
        if (saved[i].text[0])
            AddResponse(i, saved[i].code, saved[i].kind, saved[i].text);
    Layout();
    // The answers are new controls with no selection on them, so the old index must not survive;
    // otherwise Highlight would take that answer as already lit.
    highlighted = kNone;
}
