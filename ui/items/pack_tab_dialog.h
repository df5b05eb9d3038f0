// PackTabSettingsWnd: the Pack Tab Settings dialog of the pack's filter button. One row per tab (its name and one
// check box per item category, each category belonging to exactly one tab), buttons to create and delete tabs and
// to fill one tab per category, the "Filter to Top" option; Apply changes the pack's tabs and saves the layout at
// once. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "gui/windows/game_window.h"
#include "ui/items/pack_tabs.h"

class PackTab;
class PackWnd;

class PackTabSettingsWnd : public GameWindow {
public:
    static constexpr int32_t kWidth = 645, kHeight = 260;
    static constexpr int32_t kMaxRows = 7;
    enum : int32_t {
        kList = 20,
        kCreate = 21,
        kDelete = 22,
        kAutoFill = 23,
        kFilterToTop = 24,
        kApply = 25,
        kCancel = 26
    };

    explicit PackTabSettingsWnd(PackWnd* pack);
    ~PackTabSettingsWnd() override;

    bool Create(Glyph* parent);
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;

    // Rows from the pack's tabs whose labels show, the option from the program-wide byte, the buttons.
    void Fill();
    // False (nothing changed) when a row is refused.
    bool Apply();
    // The first refusal's OK box; false then.
    bool Validate();
    void AddRow(const char* name, uint32_t filters);
    void NewTab();
    void DeleteTab();
    void AutoFill(bool ask);
    void UpdateButtons();
    // The box of column (0-6) of the row was clicked (and flipped): checked clears it in every other row, cleared
    // checks it again.
    void OnFilterBox(int32_t row, int32_t column);
    // The checked filters of the row move to row 0 (row 1 for row 0).
    void MoveFiltersOfRow(int32_t row);
    void OnAutoFillAnswer(uint32_t answer);

    // ---- Reading the rows (tests and Apply)
    int32_t RowCount() const { return int32_t(rows.size()); }
    uint32_t RowFilters(int32_t row) const;
    void RowName(int32_t row, char* out, int32_t size) const;
    void SetRowName(int32_t row, const char* name);
    int32_t SelectedRow() const;
    void SelectRow(int32_t row);

    struct Row {
        Glyph* row = nullptr;
        Glyph* name = nullptr;
        Glyph* boxes[kPackCategoryCount] = {};
    };
    PackWnd* pack;
    Glyph* list = nullptr;
    Glyph* createButton = nullptr;
    Glyph* deleteButton = nullptr;
    Glyph* autoFillButton = nullptr;
    Glyph* filterToTopBox = nullptr;
    Glyph* applyButton = nullptr;
    Glyph* cancelButton = nullptr;
    std::vector<Row> rows;
    // The open Auto-Fill question (one at a time).
    Glyph* question = nullptr;

private:
    void DeleteRow(int32_t row);
    void ClearRows();
    static int32_t BoxHandler(Glyph* glyph, GlyphMessage* message);
    // A press in a row's name field selects that row.
    static int32_t NameHandler(Glyph* glyph, GlyphMessage* message);
    // Where the box sits: its row and column; false for a box of no row.
    bool FindBox(const Glyph* box, int32_t* row, int32_t* column) const;
};
