// KnowledgesWnd: the "Knowledges" window, the knowledges the player has learned (sorted by name) and the description
// of the selected one. The UI manager keeps the learned knowledges (its knowledge list, by id); the window's rows
// refer to them by id and are built in the world, or at the next showing for those learned before. Main thread only.
#pragma once

#include <cstdint>

#include "gui/windows/game_window.h"

struct KnowledgeRecord;
struct WindowPlacement;

class KnowledgesWnd : public GameWindow {
public:
    static constexpr int32_t kFrameId = 15;
    static constexpr uint32_t kFrameFlags = 0x4C0;
    static constexpr int32_t kMinWidth = 264, kMinHeight = 284;
    static constexpr int32_t kMaxWidth = 400, kMaxHeight = 600;
    static constexpr int32_t kListId = 1, kDescriptionId = 2, kLabelId = 3;

    KnowledgesWnd() = default;
    ~KnowledgesWnd() override;

    // Builds the window hidden under parent with the saved placement (no size: 264 x 284; no position: centred
    // across, 120 down). False when the frame cannot be made.
    bool Build(Glyph* parent, const WindowPlacement* placement);
    // A knowledge the UI manager just listed: its row at once in the world, else at the next showing.
    void AddKnowledge(const KnowledgeRecord& record);
    // Drops the knowledge's row (before the UI manager frees its record); the first remaining row is selected.
    void RemoveKnowledge(int32_t id);
    // Rows for every listed knowledge, when knowledges arrived while rows were not built.
    void Refill();
    void Clear();
    // The description box's text (tests and the program's checks).
    void GetDescription(char* buffer, int32_t size) const;

    void Show(bool show, bool playSound) override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;

    Glyph* list = nullptr;
    Glyph* description = nullptr;
    Glyph* label = nullptr;
    uint8_t needsRefill = 0;

private:
    void AddRow(const KnowledgeRecord& record);
    void Layout();
};
