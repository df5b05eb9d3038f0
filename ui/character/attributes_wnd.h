// AttributesWnd: the local player's character sheet. Four tabs (Stats, Skills, Mutations, Tradeskills) with one row
// per attribute: name and picture, a bar from the derived base to the cap, the total and, for derived rows, the two
// formula attributes. Every attribute update of the player passes through OnAttributeChanged. The window carries AP
// spending (pending points confirmed with "Spend AP", message 2105), the minor and full respecs (message 2316 in two
// steps, the last one behind the typed word "accept") and the suggested builds of "attributes_template.ini". The
// server's definitions stay the UI manager's; the window keeps its working values per attribute id. Main thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gui/windows/game_window.h"
#include "ui/character/ap_spending.h"
#include "ui/character/build_templates.h"

struct AttributeEntry;
class PacketBuffer;

// The window's working values of one attribute.
struct AttributeWork {
    int32_t pending = 0;  // negative in a minor respec
    int32_t value = 0;
    int32_t base = 0;
    int32_t rangeMin = 0;
    int32_t rangeMax = 0;
    int32_t effective = 0;
    int32_t baseShift = 0;
    int32_t capShift = 0;
    int32_t forcedLoss = 0;
    int32_t shownTotal = 0;
    int32_t modifiers = 0;
    bool known = false;  // an update was received
};

class AttributesWnd : public GameWindow {
public:
    static constexpr int32_t kWindowId = 5;
    static constexpr int32_t kTabCount = 4;
    static constexpr int32_t kMenuKind = 24;
    enum : int32_t { kFullRespecCommand = 1070, kMinorRespecCommand = 1071 };
    enum Mode : int32_t { kNormal = 0, kMinorRespec = 1, kFullRespec = 2 };

    AttributesWnd();
    ~AttributesWnd() override;
    static AttributesWnd* Current();

    bool Build(Glyph* parent, const WindowPlacement* placement);

    void Show(bool show, bool playSound) override;
    int32_t OnEvent(Glyph* glyph, int32_t message, intptr_t* args) override;
    void SetTitle(const char* title, bool bright) override;
    bool CanJoinTabGroup() override { return true; }

    // ---- Attribute updates ---------------------------------------------------------------------------------------
    // Tab of a type letter: 'A' 0, 'S' 1, 'M' 2, 'T' 3, 'F' 4, 'C' 255, 'Q' 10, others -1.
    static int32_t TabOfType(char type);
    void OnAttributeChanged(int32_t id, int32_t base, int32_t value, int32_t level);
    void OnLevelChanged(int32_t level);
    void SelectTab(int32_t index);
    // The server opens (noting so) or closes the window, with sound; a non-empty text names the tab to select.
    void ShowForServer(bool open, const char* tabText);
    void RefreshPage(int32_t tab);
    // "attr_" and the name with each word's first letter lowered and spaces (else hyphens) as underscores.
    static std::string MakePictureName(const char* name);
    // The help name of a double-clicked row: words lowered, spaces as underscores (at most 127 characters).
    static std::string HelpName(const char* name);

    // ---- AP spending and respecs ---------------------------------------------------------------------------------
    void OnRowSelected();
    void OnSpinnerChanged();
    void ClearPending(bool force);
    // Apply (button 12): opens the mode's confirmation; false when nothing is to be confirmed.
    bool Apply();
    void OnSpendConfirmed(bool yes);
    void OnRespecStep1Confirmed(bool yes);
    void OnRespecStep2Confirmed(bool yes);
    void CommitSpend();
    void ShowRespecConfirm(const char* text);
    void EndRespec();
    void BeginMinorRespec();
    void BeginFullRespec();
    void OnRespecButton();
    void OnMenuCommand(int32_t command);
    void OnCloseConfirmed(bool yes);
    int32_t GetReclaimableAp(int32_t attribute);
    std::string ConfirmText() const;

    // ---- Builds --------------------------------------------------------------------------------------------------
    void FillBuildList();
    void SelectBuild(int32_t index);
    int32_t GetBuildRow() const { return builds.SelectedIndex() + 1; }

    // What the window reads of the game, replaceable by tests: the player's attributes (18 unspent, 19 total, 20,
    // 31 level, 221, 222), the in-world test, "APCapPerLevel", and the requests (2105, and 2316's body written on
    // the connection the hook gives).
    int32_t (*playerAttribute)(int32_t id) = nullptr;
    bool (*inWorld)() = nullptr;
    int32_t (*apCapPerLevel)() = nullptr;
    void (*sendSpendAp)(uint32_t id, uint32_t points) = nullptr;
    void (*sendRespec)(uint8_t kind, const std::vector<PendingPoints>& pending) = nullptr;

    AttributeWork* Work(int32_t id);
    const AttributeEntry* Definition(int32_t id) const;
    Glyph* List(int32_t tab) const;
    Glyph* Spinner() const;
    // The row of an attribute in its tab's list (-1 when none) and a cell of it.
    int32_t RowOf(const AttributeEntry* def) const;
    Glyph* Cell(const AttributeEntry* def, int32_t column) const;

    int32_t currentTab = 0;
    std::vector<int32_t> pendingList;  // attribute ids in the order first touched
    bool openedByServer = false;
    int32_t buildRow = 0;
    int32_t totalAp = 0;
    int32_t availableAp = 0;
    int32_t closeState = 1;
    int32_t mode = kNormal;
    int32_t fullRespecs = 0;
    int32_t respecPoints = 0;
    bool firstFill = true;
    BuildTemplates builds;
    std::map<int32_t, AttributeWork> work;

private:
    struct Formula {
        float f1 = 0;  // with pending points
        float f0 = 0;  // without
        bool known = false;
    };
    int32_t PlayerAttribute(int32_t id) const;
    int32_t Level() const;
    bool InWorld() const;
    int32_t Cap(int32_t level, int32_t amount, int32_t spent) const;
    std::vector<const AttributeEntry*> Definitions() const;
    float ServerFormula(const AttributeEntry* def);
    Formula WorkingFormula(const AttributeEntry* def);
    void SideEffects(const AttributeEntry* def, int32_t id, int32_t value, bool* done);
    void AddRow(const AttributeEntry* def, Glyph* list, int32_t min, int32_t max, int32_t total, int32_t points);
    void UpdateRow(const AttributeEntry* def, int32_t min, int32_t max, int32_t total, int32_t points, bool refresh);
    void UpdateBuildMarker(const AttributeEntry* def);
    void UpdateAllMarkers();
    void RefreshDependentsOf(int32_t id);
    void RefreshTradeskills();
    void ReportTradeskillChange(const AttributeEntry* def);
    void ReportSkillAcquired(const AttributeEntry* def);
    std::string FormatTooltip(const AttributeEntry* def, int32_t base, int32_t points, int32_t modifiers, int32_t total,
                              int32_t kind);
    void UpdateDependentRows(int32_t attribute);
    void ResetRowDisplays();
    void UpdateApLabels();
    void UpdateRespecButton(bool show);
    void PrepareRespecRows(char type, bool full);
    void RestoreRows();
    void SetCloseState(int32_t state, bool enabled);
    void EnableApply(bool enable);
    void SetBudget(int32_t amount);
    int32_t ShownExtra(const AttributeWork& w) const;
    void RecomputeAvailable();
    bool IsPending(int32_t id) const;
    void RemovePending(int32_t id);
    std::vector<PendingPoints> PendingRecords() const;
    std::vector<LoweredTradeskill> Lowered();
    void SendRespec(bool submit);
};
