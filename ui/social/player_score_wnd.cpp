// The Player Score window: one coloured list per side with the server's columns, rows filled cell by cell, the
// blood stains, the sides' tints on the world's characters, and the deathmatch questions of the scoreboard.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/log.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/gui_font.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/control_helpers.h"
#include "gui/windows/window_placement.h"
#include "gui/windows/window_services.h"
#include "net/packet_buffer.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"
#include "ui/social/score_wnds.h"

namespace {

// Turns the server's score messages into sorted lists and answers questions about the standings.
// OnMessage takes a board first: ReadBoard clears the old one and creates the sides and columns
// that later messages refer to. ReadRows then adds rows and ReadCells changes single cells, both
// through SetCell, which also tints characters and notes the player's own row. While batch_ is set
// the lists are left alone, and EndBatch sorts and refills them once. Sorting moves rows about, so
// a row is known by its key and not by its place.
ScoreServices g_services;
ScoreRadarLinks g_radar;

constexpr int32_t kNameSize = 36, kTitleSize = 32, kCellSize = 128, kPreviousNameSize = 31;
constexpr int32_t kDefaultWidth = 29, kMinColumnWidth = 10, kListTop = 20, kListGap = 32, kTitleHeight = 20;
constexpr int32_t kListX = 85, kHeaderAlignRight = 2, kStainAlpha = 128;
constexpr int32_t kCellNumber = 1, kCellText = 2;
constexpr int32_t kThemeText = 73;  // the palette entry of the windows' text
const char* const kRadarPicture = "faction_bloodsports";

// Null without a default skin, so callers must cope with a missing picture.
V3DBITMAP* FindPicture(const char* name) {
    V3DMATLIB* skin = GlyphClass::GetDefaultSkin();
    return skin ? V3D_MatLib_FindBitmap(skin, name) : nullptr;
}

// Empty names and an unset service are skipped here, so callers can pass a cell's text as it is.
// Colour 0 is what they pass when a name leaves the board.
void Tint(const char* name, uint32_t colour) {
    if (name && name[0] && g_services.tintCharacter)
        g_services.tintCharacter(name, colour);
}

// Never null, so the result can go straight into strcasecmp. An empty result matches no row,
// because SetCell compares only names that are not empty.
const char* PlayerName() {
    const char* name = g_services.playerName ? g_services.playerName() : nullptr;
    return name ? name : "";
}

// A cell of the message: its text (a number written in decimal); false when the cell type carries nothing.
bool ReadCell(PacketBuffer* in, std::string* text) {
    const int type = in->ReadUInt8();
    if (type == kCellNumber) {
        *text = std::to_string(in->ReadInt32());
        return true;
    }
    if (type == kCellText) {
        char value[kCellSize] = "";
        in->ReadString(value, sizeof value);
        *text = value;
        return true;
    }
    // Only the type byte has been consumed here, so the next read starts right behind it.
    return false;
}

// Numbers compare as numbers, else the texts ignoring case.
bool Before(const std::string& a, const std::string& b, bool ascending) {
    char* endA = nullptr;
    char* endB = nullptr;
    const long na = std::strtol(a.c_str(), &endA, 10);
    const long nb = std::strtol(b.c_str(), &endB, 10);
    int order;
    // strtol leaves its end pointer on the terminator for an empty text too, hence the separate
    // test for empty. "9" and "10" compare as 9 and 10, while "10" and "abc" compare as texts.
    if (!a.empty() && !b.empty() && *endA == '\0' && *endB == '\0')
        order = na < nb ? -1 : na > nb ? 1 : 0;
    else
        order = strcasecmp(a.c_str(), b.c_str());
    // Equal cells give false in both directions, which lets the stable sort keep their present
    // order.
    return ascending ? order < 0 : order > 0;
}

}  // namespace

ScoreServices& ScoreLinks() {
    return g_services;
}

ScoreRadarLinks& ScoreRadar() {
    return g_radar;
}

// Returns how many links are unset, 0 or 1. The name is written only when the caller gave room for
// it, and it is a literal that nobody has to free.
int ScoreRadarLinksMissing(const char** names, int capacity) {
    if (g_radar.showFactionIcon)
        return 0;
    if (names && capacity > 0)
        names[0] = "ScoreRadarLinks.showFactionIcon";
    return 1;
}

// The top byte m is a divisor, not an alpha: 0 leaves the colour alone and 100 halves each byte.
// For 0x640000C8, m is 100 and the low byte 200 becomes 200 * 100 / 200 = 100, so the result is
// 0xFF000064. The top byte of the result is always 255.
uint32_t SideTint(uint32_t colour) {
    const uint32_t m = colour >> 24;
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        // byte / ((m + 100) / 100) = byte * 100 / (m + 100)
        const uint32_t c = (colour >> shift & 0xFF) * 100 / (m + 100);
        out |= std::min<uint32_t>(c, 255) << shift;
    }
    return out | 0xFF000000u;
}

PlayerScoreWnd::~PlayerScoreWnd() = default;

// The placement argument is not used: the window opens centred on the screen each time.
bool PlayerScoreWnd::Build(Glyph* parent, const WindowPlacement*) {
    int32_t sw = 0, sh = 0;
    WindowService::ScreenSize(&sw, &sh);
    WindowPlacement p;
    p.x = sw / 2 - kWidth / 2;
    p.y = sh / 2 - kHeight / 2;
    p.width = kWidth;
    p.height = kHeight;
    if (!BuildFrame(this, parent, kWindowId, kFrameFlags, &p, "Player Score") || !client)
        return false;
    glyph->flags |= 0x4000;
    char name[24];
    for (int i = 0; i < 3; ++i) {
        std::snprintf(name, sizeof name, "blood_stain%02d", i + 1);
        // A missing picture still gives a glyph, one unit in size, so the later placing code needs
        // no special case. The stains stay hidden until PlaceStains has a board to colour them by.
        V3DBITMAP* bitmap = FindPicture(name);
        stains_[i] = CreateChildGlyph(PictureClassId, client, bitmap ? bitmap->width : 1,
                                      bitmap ? bitmap->height : 1, 0, 0, -1);
        if (stains_[i]) {
            Picture::SetPicture(stains_[i], bitmap);
            Glyph::Show(stains_[i], 0);
        }
    }
    for (int i = 0; i < 2; ++i) {
        // The numbering goes on from the three window stains: these are 04 and 05, kept as bitmaps
        // because Paint draws them on rows itself.
        std::snprintf(name, sizeof name, "blood_stain%02d", i + 4);
        rowStains_[i] = FindPicture(name);
    }
    GameWindow::Show(false, false);
    return true;
}

PlayerScoreWnd::Side* PlayerScoreWnd::FindSide(int32_t key) {
    for (Side& s : sides_)
        if (s.key == key)
            return &s;
    return nullptr;
}

// Sub 2 brings a board, 3 rows, 4 single cells, and 5 a byte that shows or hides the window. A new
// board leaves the window hidden, since Clear hides it, until something shows it. False means
// there was no packet or the sub is not one of these.
bool PlayerScoreWnd::OnMessage(int sub, PacketBuffer* in, int32_t match1, int32_t match2) {
    if (!in)
        return false;
    switch (sub) {
        case 2:
            match_[0] = match1;
            match_[1] = match2;
            ReadBoard(in);
            return true;
        case 3:
            ReadRows(in);
            return true;
        case 4:
            ReadCells(in);
            return true;
        case 5:
            Show(in->ReadUInt8() != 0, true);
            return true;
        default:
            return false;
    }
}

// The message is read in a fixed order: the two counts, each side's colour and name, each column's
// title and width, then the sort column and direction. The lists get their columns only in a
// second pass, because the titles come after all the sides.
void PlayerScoreWnd::ReadBoard(PacketBuffer* in) {
    Clear();
    const int32_t sideCount = in->ReadUInt8();
    const int32_t columnCount = in->ReadUInt8();
    int32_t w = 0, h = 0;
    GetClientSize(this, &w, &h);
    // Each side needs at least a colour and a name's terminator: no more sides than the bytes can hold.
    const int32_t sides = std::min(sideCount, in->BytesLeft() / 5);
    int32_t y = kListTop;
    // With a client height of 400 and two sides this is 400 / 2 - 32 = 168, and the second side
    // starts at 20 + 168 + 32 = 220. With 20 sides the sum would be -12, so the row height is the
    // least.
    const int32_t listHeight = sides > 0 ? std::max(h / sides - kListGap, kRowHeight) : kRowHeight;
    for (int32_t i = 0; i < sides; ++i) {
        Side side;
        // Messages number the sides from 1, while the control ids count from 0. With two sides the
        // lists have ids 0 and 1 and the titles 2 and 3, so they never clash.
        side.key = i + 1;
        side.colour = in->ReadUInt32();
        char name[kNameSize] = "";
        in->ReadString(name, sizeof name);
        side.name = name;
        side.title = CreateControl(client, LabelClassId, w - 10, kTitleHeight, kListX, y, sides + i, name, nullptr,
                                   nullptr);
        if (side.title)
            Edit::SetColor(side.title, int32_t(side.colour & 0xFF), int32_t(side.colour >> 8 & 0xFF),
                           int32_t(side.colour >> 16 & 0xFF), 255);
        side.list = CreateControl(client, ListBoxClassId, w - 10, listHeight, kListX, y + kTitleHeight + 2, i,
                                  nullptr, nullptr, nullptr);
        if (side.list) {
            ApplyListSkin(side.list);
            Glyph::SetUserA(side.list, intptr_t(side.colour));
        }
        y += listHeight + kListGap;
        sides_.push_back(std::move(side));
    }
    // Each column needs at least a title's terminator.
    columnCount_ = std::min(columnCount, in->BytesLeft());
    titles_.assign(size_t(columnCount_), std::string());
    widths_.assign(size_t(columnCount_), 0);
    for (int32_t c = 0; c < columnCount_; ++c) {
        char title[kTitleSize] = "";
        in->ReadString(title, sizeof title);
        titles_[size_t(c)] = title;
        // A message that ends early leaves the width at 0, which comes out below as the least
        // width.
        widths_[size_t(c)] = in->BytesLeft() >= 4 ? in->ReadInt32() : 0;
    }
    for (Side& side : sides_) {
        if (!side.list)
            continue;
        // Laid out once with all its columns set: a layout per title and width made a board of n columns cost n
        // times n.
        ListBox::BeginUpdate(side.list);
        ListBox::SetColumnCount(side.list, std::max(columnCount_, 1));
        for (int32_t c = 0; c < columnCount_; ++c) {
            ListBox::SetColumnTitle(side.list, c, titles_[size_t(c)].c_str());
            // A width of 100 becomes 70, while 35, 0 or a negative one becomes 10. Exactly 29 is
            // not applied at all, so the list keeps its own width for that column.
            const int32_t width = std::min(widths_[size_t(c)], w);
            // 30 narrower, never below the least: clamped first, so that no width a message holds overflows.
            if (width != kDefaultWidth)
                ListBox::SetColumnWidth(side.list, c, std::max(width, kMinColumnWidth + 30) - 30);
            if (c > 0)
                ListBox::SetColumnAlignment(side.list, c, kHeaderAlignRight);
        }
        ListBox::EndUpdate(side.list);
    }
    // Both bytes may be absent: the column is then 0, and the direction stays at the 2 that Clear
    // has set.
    sortColumn_ = in->BytesLeft() > 0 ? in->ReadUInt8() : 0;
    if (in->BytesLeft() > 0)
        sortDirection_ = in->ReadUInt8();
    // Has to follow the reading of the sides, because the stains take their place and colours from
    // them.
    PlaceStains();
    if (g_radar.showFactionIcon)
        g_radar.showFactionIcon(true, kRadarPicture, kRadarKeepsNameColour);
    playerRow_ = kNoPlayerRow;
}

void PlayerScoreWnd::PlaceStains() {
    if (sides_.empty() || !client)
        return;
    const int32_t w = client->width, h = client->height;
    // The three stains take three different spots, turned by the start value. With start 1 they go
    // to spots 1, 2 and 0.
    const uint32_t start = (g_services.stainStart ? g_services.stainStart() : 0) % 3;
    for (uint32_t i = 0; i < 3; ++i) {
        Glyph* stain = stains_[i];
        if (!stain)
            continue;
        const uint32_t spot = (start + i) % 3;
        int32_t x = 0, y = 0;
        // Spot 0 is the top right corner and spot 1 the left edge above the middle. Spot 2 lies
        // right of the centre, near the border between two sides, or at the bottom for any other
        // number of sides.
        if (spot == 0) {
            x = w - stain->width;
        } else if (spot == 1) {
            y = h / 2 - stain->height;
        } else {
            x = w / 2 + stain->width / 4;
            y = sides_.size() == 2 ? h / 2 - stain->height / 4 : h - stain->height;
        }
        const uint32_t colour = spot == 2 ? sides_.back().colour : sides_.front().colour;
        Glyph::Move(stain, x, y);
        Picture::SetColor(stain, int32_t(colour & 0xFF), int32_t(colour >> 8 & 0xFF), int32_t(colour >> 16 & 0xFF),
                          kStainAlpha);
        Glyph::Show(stain, 1);
    }
}

void PlayerScoreWnd::ReadRows(PacketBuffer* in) {
    // The lists sort and lay out once, when the message is read.
    batch_ = true;
    while (in->BytesLeft() > 0) {
        Side* side = FindSide(in->ReadUInt8());
        // The count is checked against the bytes before any row is made: 10 rows of 4 columns need
        // at least 40. A message that stops here keeps the rows read so far, and EndBatch still
        // shows them.
        const int32_t count = in->ReadUInt8();
        // Every cell takes at least its type byte: a count the bytes cannot hold ends the message.
        if (int64_t(count) * columnCount_ > in->BytesLeft())
            break;
        for (int32_t r = 0; r < count; ++r) {
            Row row;
            row.key = r;
            row.cells.assign(size_t(columnCount_), std::string());
            // All cells of the row are read before the side is checked, since a row for an unknown
            // side must still be consumed for the next one to be read at the right place.
            std::vector<std::string> values(static_cast<size_t>(columnCount_));
            std::vector<bool> present(size_t(columnCount_), false);
            for (int32_t c = 0; c < columnCount_; ++c)
                present[size_t(c)] = ReadCell(in, &values[size_t(c)]);
            if (!side)
                continue;
            // The row joins the side while still empty, because SetCell finds it by its key. Going
            // through SetCell gives new names the same tinting as changed ones.
            side->rows.push_back(std::move(row));
            for (int32_t c = 0; c < columnCount_; ++c)
                if (present[size_t(c)])
                    SetCell(side->key, c, r, values[size_t(c)].c_str());
        }
    }
    EndBatch();
}

// batch_ is cleared before anything else, so that later single changes through SetCell refresh
// their list at once.
void PlayerScoreWnd::EndBatch() {
    batch_ = false;
    for (Side& side : sides_) {
        Sort(side);
        Refill(side);
    }
}

void PlayerScoreWnd::ReadCells(PacketBuffer* in) {
    batch_ = true;
    // Four bytes are the least an entry takes: side, column, row key and cell type.
    while (in->BytesLeft() >= 4) {
        const int32_t side = in->ReadUInt8();
        const int32_t column = in->ReadUInt8();
        const int32_t key = in->ReadUInt8();
        std::string text;
        if (ReadCell(in, &text))
            SetCell(side, column, key, text.c_str());
    }
    EndBatch();
}

// An unknown side, column or row key is ignored. Column 0 is the name and decides more than its
// text: an empty name hides the row, any other shows it.
void PlayerScoreWnd::SetCell(int32_t sideKey, int32_t column, int32_t rowKey, const char* text) {
    Side* side = FindSide(sideKey);
    if (!side || column < 0 || column >= columnCount_)
        return;
    auto it = std::find_if(side->rows.begin(), side->rows.end(), [&](const Row& r) { return r.key == rowKey; });
    if (it == side->rows.end())
        return;
    Row& row = *it;
    // Copied before the cell is overwritten, since the old name is needed to take its tint off.
    const std::string previous = row.cells[size_t(column)].substr(0, kPreviousNameSize);
    row.cells[size_t(column)] = text ? text : "";
    if (column == 0) {
        const std::string& name = row.cells[0];
        if (name.empty()) {
            if (!previous.empty())
                Tint(previous.c_str(), 0);
            row.shown = false;
        } else {
            const uint32_t tint = SideTint(side->colour);
            // The player's own name, compared ignoring case, sets playerRow_ and goes to
            // tintPlayer instead of the tint by name. Neither tint is given on a board with a
            // single side, where there is nobody to tell apart.
            if (strcasecmp(name.c_str(), PlayerName()) == 0) {
                playerRow_ = rowKey;
                if (sides_.size() >= 2 && g_services.tintPlayer)
                    g_services.tintPlayer(tint);
            } else if (sides_.size() >= 2) {
                Tint(name.c_str(), tint);
            }
            row.shown = true;
        }
        row.previousName = previous;
    }
    // The row reference must not be used below this point, because Sort moves the rows.
    if (batch_)
        return;
    Sort(*side);
    Refill(*side);
}

// Direction 1 is ascending and any other value descending. A sort column outside the board leaves
// the rows in the order they are stored.
void PlayerScoreWnd::Sort(Side& side) {
    if (sortColumn_ < 0 || sortColumn_ >= columnCount_)
        return;
    const bool ascending = sortDirection_ == 1;
    const size_t c = size_t(sortColumn_);
    std::stable_sort(side.rows.begin(), side.rows.end(),
                     [&](const Row& a, const Row& b) { return Before(a.cells[c], b.cells[c], ascending); });
}

// The list is emptied and rebuilt from the rows, so its order is that of the last Sort. Hidden
// rows are left out, which means a list index is not an index into side.rows.
void PlayerScoreWnd::Refill(Side& side) {
    if (!side.list)
        return;
    ListBox::BeginUpdate(side.list);
    ListBox::DeleteAllRows(side.list);
    for (const Row& row : side.rows) {
        if (!row.shown)
            continue;
        std::vector<Glyph*> cells;
        for (const std::string& text : row.cells) {
            Glyph* cell = String::CreateWithText(text.c_str());
            if (cell)
                WindowService::ApplyTextColor(cell, kThemeText);
            // A cell that could not be made is still added as null, so the cells after it keep
            // their columns.
            cells.push_back(cell);
        }
        if (cells.empty())
            continue;
        if (Glyph* g = ListBox::BuildRow(side.list, cells.data(), int32_t(cells.size()))) {
            ListBox::AppendRow(side.list, g);
            // The list row carries the key, which still names the same row after the next sort.
            Glyph::SetUserA(g, row.key);
        }
    }
    ListBox::EndUpdate(side.list);
}

// The tints come off before the sides are dropped, because the names to reset are found only in
// their rows. The direction goes back to 2 here so that a board without one does not inherit the
// last board's.
void PlayerScoreWnd::Clear() {
    for (Side& side : sides_) {
        for (const Row& row : side.rows)
            if (!row.cells.empty())
                Tint(row.cells[0].c_str(), 0);
        if (side.title)
            Glyph::Free(side.title);
        if (side.list)
            Glyph::Free(side.list);
    }
    sides_.clear();
    for (Glyph* stain : stains_)
        if (stain)
            Glyph::Show(stain, 0);
    if (g_services.tintPlayer)
        g_services.tintPlayer(0);
    playerRow_ = kNoPlayerRow;
    sortDirection_ = 2;
    if (g_radar.showFactionIcon)
        g_radar.showFactionIcon(false, kRadarPicture, kRadarKeepsNameColour);
    if (g_services.clearScoreTimers)
        g_services.clearScoreTimers();
    Show(false, true);
}

// A null name asks for the colour of the only side and gives 0 when there are several. A name is
// looked up, ignoring case, only with two or more sides, and gives 0 if no row has it. The result
// is the side's own colour, not the one from SideTint.
uint32_t PlayerScoreWnd::GetTeamColorOf(const char* name) const {
    if (sides_.size() == 1 && !name)
        return sides_.front().colour;
    if (sides_.size() < 2 || !name)
        return 0;
    for (const Side& side : sides_)
        for (const Row& row : side.rows)
            if (!row.cells.empty() && strcasecmp(row.cells[0].c_str(), name) == 0)
                return side.colour;
    return 0;
}

// Looks at the first side only, in its sorted order. The pointers lead into that side's rows, so
// they must not be kept across a message that adds, sorts or clears rows.
std::vector<const PlayerScoreWnd::Row*> PlayerScoreWnd::ShownRows() const {
    std::vector<const Row*> out;
    if (const Side* side = FirstSide())
        for (const Row& row : side->rows)
            if (row.shown)
                out.push_back(&row);
    return out;
}

// On an empty list the answer is true as long as no row was noted as the player's.
bool PlayerScoreWnd::IsPlayerFirst() const {
    const std::vector<const Row*> rows = ShownRows();
    if (rows.empty())
        return playerRow_ == kNoPlayerRow;
    return rows.front()->key == playerRow_;
}

// Index 0 is the top shown row. An index outside the list gives an empty text.
std::string PlayerScoreWnd::GetNameAt(int32_t index) const {
    const std::vector<const Row*> rows = ShownRows();
    if (index < 0 || index >= int32_t(rows.size()) || rows[size_t(index)]->cells.empty())
        return std::string();
    return rows[size_t(index)]->cells.front();
}

// The last column is taken as the score, whatever its title, and an index outside the list gives
// "0".
std::string PlayerScoreWnd::GetScoreAt(int32_t index) const {
    const std::vector<const Row*> rows = ShownRows();
    if (index < 0 || index >= int32_t(rows.size()) || rows[size_t(index)]->cells.empty())
        return "0";
    return rows[size_t(index)]->cells.back();
}

// Counts from 0 among the shown rows of the first side, and is -1 when the player's row is not
// there. GetPlayerScore turns that -1 into "0".
int32_t PlayerScoreWnd::GetPlayerRank() const {
    const std::vector<const Row*> rows = ShownRows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->key == playerRow_)
            return int32_t(i);
    return -1;
}

std::string PlayerScoreWnd::GetPlayerScore() const {
    const int32_t rank = GetPlayerRank();
    return rank < 0 ? std::string("0") : GetScoreAt(rank);
}

void PlayerScoreWnd::Paint() {
    // The blend mode is shared with whatever is drawn next, so it is saved here and put back at
    // the end.
    const int32_t blend = V3D_GetBlendMode();
    V3D_SetBlendMode(int32_t(gfx::BLEND_SRCALPHA << 8 | gfx::BLEND_INVSRCALPHA));
    for (const Side& side : sides_) {
        if (!side.list)
            continue;
        const int32_t r = int32_t(side.colour & 0xFF), g = int32_t(side.colour >> 8 & 0xFF),
                      b = int32_t(side.colour >> 16 & 0xFF);
        const int32_t rows = ListBox::GetRowCount(side.list);
        for (int32_t i = 0; i < rows; ++i) {
            Glyph* row = ListBox::GetRow(side.list, i);
            if (!row || !Glyph::IsVisible(row))
                continue;
            // The cells from the second column on are outlined in the side's colour.
            for (int32_t c = 1; c < columnCount_; ++c) {
                Glyph* cell = ListBox::GetCell(side.list, c, i);
                // The frame reaches 2 units past the cell on both sides, hence the width plus 4,
                // and takes its top and height from the whole row.
                if (cell)
                    V3D_DrawRect(cell->absX - 2, row->absY, cell->width + 4, row->height, r, g, b, 255);
            }
            // The last row gets the first stain and the row above it the second. With a single row
            // i - (rows - 2) is never 0, so only the first is drawn.
            V3DBITMAP* stain = i == rows - 1 ? rowStains_[0] : i == rows - 2 ? rowStains_[1] : nullptr;
            if (stain && stain->texture)
                V3D_DrawTexturedQuad(stain->texture, row->absX, row->absY, row->absX + stain->width,
                                     row->absY + stain->height, 0, 0, 1, 1, 0, r, g, b, kStainAlpha);
        }
    }
    V3D_SetBlendMode(blend);
}

int32_t PlayerScoreWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    if (message == GM_PAINT_AFTER && g == client && IsVisible(this)) {
        // The base window handles the message first, so the outlines and stains are drawn after
        // anything it paints. Its result is still what the caller gets.
        const int32_t result = GameWindow::OnEvent(g, message, args);
        Paint();
        return result;
    }
    return GameWindow::OnEvent(g, message, args);
}
