// The guild window ("Guild Ranks"): the guild's name, its description and message of the day with their Save and
// Cancel, the rank grid (each rank's name, member count and permission pictures), the rank-name editor and the
// permission panel. What the player may change follows the permissions of the player's own rank; a rename or a
// permission change the guild manager cannot send at once is retried on its next idle event. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "gui/widgets/flow_grid_layout.h"
#include "gui/windows/game_window.h"
#include "ui/social/guild_mgr.h"

struct WindowPlacement;

class GuildWnd : public GameWindow, public GuildListener {
public:
    static constexpr int32_t kFrameId = 33;
    static constexpr uint32_t kFrameFlags = 0x4C0;
    static constexpr int32_t kRankColumnWidth = 150;
    static constexpr int32_t kTextLimit = 2042;
    static constexpr int32_t kRankNameLimit = 127;
    static constexpr int32_t kBoxWidth = 70, kBoxHeight = 35, kBoxesPerRow = 6;
    static constexpr int32_t kShownColour = 150;
    enum Row : int32_t { kNameRow, kDescriptionRow, kMotdRow, kGridRow, kRankNameRow, kPermissionRow, kRowCount };
    enum EditorId : int32_t { kDescription, kMotd, kRankName, kEditorCount };

    // A text with its Save and Cancel: read-only unless the player may edit it, the two buttons shown only while the
    // player edits it.
    struct Editor {
        Glyph* panel = nullptr;
        Glyph* field = nullptr;
        Glyph* save = nullptr;
        Glyph* cancel = nullptr;
        bool mayEdit = false;
        bool editing = false;
    };

    // One check box of the permission panel and the bit it stands for.
    struct PermissionBox {
        int bit = 0;
        Glyph* box = nullptr;
    };

    GuildWnd() = default;
    ~GuildWnd() override = default;

    // Builds the window under parent; with no saved position it opens at ((screen width - 100) / 4, 100).
    static bool Create(GuildWnd* window, Glyph* parent, const WindowPlacement* placement);

    void Show(bool show, bool playSound) override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    // Control, End, Home and the arrow keys stay with the text fields.
    bool WantsKey(Glyph* focus, int32_t virtualKey, bool* forTextField) override;
    bool CanJoinTabGroup() override { return true; }
    bool OnGuildEvent(const GuildEvent& event) override;

    void Reset();
    void Refresh();
    void UpdateLowerEditors();
    void SavePermissions();
    void Rename();
    // The permission word of the check boxes (promote and demote together; the wargroup bits only with guild wars).
    uint32_t PermissionWord() const;
    // Text of a field (multi-line or single-line).
    static std::string FieldText(Glyph* field);
    bool RankNameEditorShown() const;
    bool PermissionPanelShown() const;

    // ---- State (read by the tests) ----
    bool waitingForName = false;
    int32_t selectedRank = -1;
    int32_t lastSelectedRank = -1;
    int32_t ownRank = -1;
    bool mayRename = false;          // own bit 6
    bool maySetPermissions = false;  // own bit 11
    bool renamePending = false;
    bool permissionsPending = false;
    bool guildWars = false;

    Glyph* nameLabel = nullptr;
    Glyph* nameText = nullptr;
    Glyph* motdPicture = nullptr;
    Glyph* grid = nullptr;  // the rank list
    Glyph* permissionPanel = nullptr;
    Editor editors[kEditorCount];
    PermissionBox boxes[14];
    int32_t boxCount = 0;

private:
    void Build();
    void BuildTextEditor(Editor& e, bool withPicture);
    void BuildRankNameEditor();
    int32_t BuildGrid();  // the width of its columns
    void BuildPermissionPanel();
    void ApplyEditorState(Editor& e);
    void PlaceEditorButtons(Editor& e, int32_t width);
    void FillGridRow(const GuildInfo& info, int32_t rank, uint32_t ownPermissions);
    void Relayout();
    void SetName(const char* text, int32_t colour);
    void EndRankNameEditing();
    bool Resend();

    GridLayout layout_;
    int32_t line_ = 14;
    int32_t contentWidth_ = 420;
    int32_t labelWidth_ = 0;
};
