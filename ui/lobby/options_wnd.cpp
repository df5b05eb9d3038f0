// The options window: frame, tabs and pages, the bindings between controls and stored settings, OK, Cancel and the
// restart question, the notices, the list fillers and the browser cache.
#include "ui/lobby/options_wnd.h"

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/link_table.h"
#include "core/log.h"
#include "gui/glyph.h"
#include "gui/glyph_message.h"
#include "gui/widgets/check_box.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/edit.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "gui/windows/confirm_dialog.h"
#include "gui/windows/control_helpers.h"
#include "render/v3d_2d.h"
#include "ui/lobby/keymap_page.h"

namespace {

constexpr const char* kTabNames[OptionsWnd::kTabCount] = {" Graphics ", " Audio ",  " Interface ",
                                                          " General ",  " Keymap ", " FX "};
constexpr const char* kRestartText = "At least one option requires a restart to take effect.";
constexpr const char* kSkinText = "Changes to the skin require exiting to character select to take effect.";
constexpr int32_t kPageWidth = 496, kPageHeight = 358;
constexpr int32_t kRowHeight = 24;
constexpr int32_t kColumnStep = 248;
constexpr uint32_t kFrameFlags = GWF_TITLE_BAR_GROUP;
constexpr uint32_t kVSyncBit = 1u << 7;

OptionsStore g_store;
OptionsLinks g_links;
OptionsWnd* g_current = nullptr;
const char* const kLinkNames[] = {"OptionsHooks.readPresetSection",
                                  "OptionsHooks.displayModes",
                                  "OptionsHooks.backBufferSize",
                                  "OptionsHooks.feature",
                                  "OptionsHooks.shaderModel2",
                                  "OptionsHooks.setShadows",
                                  "OptionsHooks.advancedPassExists",
                                  "OptionsHooks.setAdvancedPostFx",
                                  "OptionsHooks.deviceMaxAnisotropy",
                                  "OptionsHooks.setStageAnisotropy",
                                  "OptionsHooks.setLightLimit",
                                  "OptionsHooks.playerLightOn",
                                  "OptionsHooks.setTerrainDetail",
                                  "OptionsHooks.setTextureRange",
                                  "OptionsHooks.setActorDistance",
                                  "OptionsHooks.sendViewDistance",
                                  "OptionsHooks.setTreesDistance",
                                  "OptionsHooks.setScrubDistance",
                                  "OptionsHooks.toggleSound",
                                  "OptionsHooks.soundLevelChanged",
                                  "OptionsHooks.pushToTalkKeyText",
                                  "OptionsHooks.chatLine",
                                  "OptionsHooks.setConvFontSize",
                                  "OptionsHooks.setTooltipDelay",
                                  "OptionsHooks.showRadar",
                                  "OptionsHooks.showTracker",
                                  "OptionsHooks.updateOverlays",
                                  "OptionsHooks.sendGuildNotify",
                                  "OptionsHooks.sendAchievementNotify",
                                  "OptionsHooks.serverDataVersion",
                                  "OptionsHooks.rebuildChatTabs",
                                  "OptionsHooks.lockHotkeyBars",
                                  "OptionsHooks.toggleSecondaryBar",
                                  "OptionsHooks.setBarVertical",
                                  "OptionsHooks.secondaryBarExists",
                                  "OptionsHooks.secondaryBarVisible",
                                  "OptionsHooks.primaryBarVisible",
                                  "OptionsHooks.showSecondaryBar",
                                  "OptionsHooks.destroySecondaryBar",
                                  "OptionsHooks.moveHiddenWindows",
                                  "OptionsHooks.guildTerm",
                                  "OptionsHooks.skins",
                                  "OptionsHooks.applyDoubleClickTime",
                                  "OptionsHooks.sendProfanityFilter",
                                  "OptionsHooks.setGlowMode",
                                  "OptionsHooks.vehicleDebris",
                                  "OptionsHooks.duelEmotes",
                                  "OptionsHooks.colourAdjustment",
                                  "OptionsHooks.setColourAdjustment",
                                  "OptionsHooks.saveSettings",
                                  "OptionsHooks.reloadSettings",
                                  "OptionsHooks.prepareRelaunch",
                                  "OptionsHooks.submitLeave",
                                  "OptionsHooks.shiftDown",
                                  "OptionsHooks.playSound"};

struct Family {
    int32_t tab = 0;
    int32_t resolutionRow = -1, skinRow = -1, duelRow = -1;
    std::vector<int32_t> resolutionValues;
    std::vector<std::string> skinNames;
    std::vector<int32_t> duelIds;
};
Family& F() {
    static Family f;
    return f;
}

void PlaySound(const char* name) {
    if (g_links.playSound)
        g_links.playSound(name);
}

// Adds one String row to a combo box's list.
void AddComboRow(Glyph* combo, const char* text) {
    Glyph* list = Combobox::GetListBox(combo);
    if (!list)
        return;
    if (Glyph* cell = String::CreateUniform(text); cell && !ListBox::AddRow(list, {cell}))
        Glyph::Free(cell);
}

// Selects the row quietly and shows its text (no row: the field is left as it is).
void SelectComboRow(Glyph* combo, int32_t row) {
    Glyph* list = Combobox::GetListBox(combo);
    if (!list)
        return;
    ListBox::ClearSelection(list);
    if (row < 0 || row >= ListBox::GetRowCount(list))
        return;
    ListBox::SetRowSelectedQuiet(list, row, 1);
    if (Glyph* cell = ListBox::GetFirstCell(list, row))
        if (StringData* s = String::Data(cell))
            Combobox::SetText(combo, s->text ? s->text : "");
}

void SizeDropList(Glyph* combo, int32_t width, int32_t height) {
    if (Glyph* list = Combobox::GetListBox(combo))
        Glyph::Resize(list, width > 0 ? width : list->width, height);
}

bool IsClass(const Glyph* g, int32_t classId) {
    return g && classId >= 0 && Glyph::IsOfClass(classId, g);
}

}  // namespace

OptionsStore& OptionsSettings() {
    return g_store;
}
OptionsLinks& OptionsHooks() {
    return g_links;
}
int OptionsLinksMissing(const char** names, int capacity) {
    return linktable::Missing(g_links, kLinkNames, names, capacity, 0);
}

OptionsWnd* OptionsWnd::Current() {
    return g_current;
}
int32_t& OptionsWnd::ResolutionRow() {
    return F().resolutionRow;
}
int32_t& OptionsWnd::SkinRow() {
    return F().skinRow;
}
int32_t& OptionsWnd::DuelRow() {
    return F().duelRow;
}
std::vector<int32_t>& OptionsWnd::ResolutionValues() {
    return F().resolutionValues;
}
std::vector<std::string>& OptionsWnd::SkinNames() {
    return F().skinNames;
}
std::vector<int32_t>& OptionsWnd::DuelEmoteIds() {
    return F().duelIds;
}
void OptionsWnd::ResetFamily() {
    F() = Family{};
}

OptionsWnd::OptionsWnd() = default;

OptionsWnd::~OptionsWnd() {
    DestroyKeymapPage(keymap_);
    keymap_ = nullptr;
    bindings_.clear();
    if (g_current == this)
        g_current = nullptr;
}

// ---- Building ---------------------------------------------------------------------------------------------------

bool OptionsWnd::Create(const WindowPlacement* placement, Glyph* parent) {
    WindowPlacement p = placement ? *placement : WindowPlacement{};
    p.width = kWidth;
    p.height = kHeight;
    if (p.x < 0)
        p.x = 0;
    if (p.y < 0)
        p.y = 100;
    p.visible = 0;
    if (!BuildFrame(this, parent, 0, kFrameFlags, &p, "Options") || !client)
        return false;
    GameWindow::Show(false, false);
    g_current = this;
    // The FX page exists only when Shift is held while the window is first built.
    const bool fx = g_links.shiftDown && g_links.shiftDown();
    int32_t x = 2;
    for (int32_t t = 0; t < kTabCount; ++t) {
        if (t == kFxTab && !fx)
            break;
        int32_t width = 10;
        if (Glyph* measure = String::CreateWithText(kTabNames[t])) {
            width += String::GetTextWidth(measure);
            Glyph::Free(measure);
        }
        tabs_[t] = ::CreateTabButton(kFirstTabId + t, t == 0 ? 2 : 5, client, width, t == 0 ? 18 : 15, x, kTabNames[t],
                                     t == 0, nullptr);
        x += width;
        pages_[t] = CreateChildGlyph(ViewClassId, client, kPageWidth, kPageHeight, 2, 20, kFirstPageId + t);
        if (pages_[t]) {
            Picture::SetColor(pages_[t], 0, 0, 0, 0);
            Glyph::Show(pages_[t], t == 0);
        }
    }
    F().tab = 0;
    BuildPages();
    CreateControl(client, ButtonClassId, 100, 20, 130, 390, kOkId, "OK", nullptr, nullptr);
    CreateControl(client, ButtonClassId, 100, 20, 270, 390, kCancelId, "Cancel", nullptr, nullptr);
    SetPackedAlphas(this, p.alphas);
    TakeSnapshot();
    return true;
}

void OptionsWnd::BuildPages() {
    using Builder = void (*)(OptionsWnd*, Glyph*);
    const Builder builders[kTabCount] = {BuildGraphicsPage, BuildAudioPage, BuildInterfacePage,
                                         BuildGeneralPage,  nullptr,        BuildFxPage};
    for (int32_t t = 0; t < kTabCount; ++t) {
        if (!pages_[t])
            continue;
        layout_ = OptionsLayout{};
        layout_.page = pages_[t];
        if (t == kKeymapTab) {
            keymap_ = BuildKeymapPage(glyph, pages_[t], kPageWidth, kPageHeight, [](Glyph*) {
                if (OptionsWnd* w = OptionsWnd::Current())
                    w->changed_ = 1;
            });
        } else {
            builders[t](this, pages_[t]);
        }
    }
    layout_ = OptionsLayout{};
}

void OptionsWnd::TakeSnapshot() {
    const OptionsStore& s = g_store;
    flagsAtOpen_ = s.flags1 ? *s.flags1 : 0;
    if (s.videoRecord && s.videoRecordSize) {
        const auto* bytes = static_cast<const uint8_t*>(s.videoRecord);
        videoAtOpen_.assign(bytes, bytes + s.videoRecordSize);
    }
    gammaAtOpen_ = s.gamma ? *s.gamma : 0;
    antialiasAtOpen_ = s.antialias ? *s.antialias : 0;
    antialiasLevelAtOpen_ = s.antialiasLevel ? *s.antialiasLevel : 0;
    fullScreenAtOpen_ = s.fullScreen ? *s.fullScreen : 0;
    textureAtOpen_ = s.textureQuality ? *s.textureQuality : 0;
    widthAtOpen_ = s.width ? *s.width : 0;
    heightAtOpen_ = s.height ? *s.height : 0;
    advancedAtOpen_ = (flagsAtOpen_ & (1u << 6)) != 0;
    skinAtOpen_ = F().skinRow;
    resolutionAtShow_ = F().resolutionRow;
    duelAtShow_ = F().duelRow;
    changed_ = 0;
    if (s.voiceVolume) {
        microphoneLevel = static_cast<uint8_t>(std::clamp<int>(s.voiceVolume[0], 0, 65));
        speakerLevel = static_cast<uint8_t>(std::clamp<int>(s.voiceVolume[1], 0, 65));
    }
}

// ---- Layout cursor ---------------------------------------------------------------------------------------------

Glyph* OptionsWnd::AddCheckBox(const char* text, int32_t width, bool checked) {
    Glyph* box = CreateControl(layout_.page, CheckBoxClassId, width, 20, layout_.x + layout_.rowWidth, layout_.y, 0,
                               text, nullptr, nullptr);
    if (box)
        CheckBox::SetChecked(box, checked ? 1 : 0);
    layout_.rowWidth += width;
    return box;
}

Glyph* OptionsWnd::AddLabel(const char* text, int32_t width) {
    Glyph* label = CreateControl(layout_.page, StringClassId, width, 20, layout_.x + layout_.rowWidth, layout_.y, 0,
                                 text, nullptr, nullptr);
    layout_.rowWidth += width;
    return label;
}

Glyph* OptionsWnd::AddLabeledCombobox(const char* text, int32_t labelWidth, int32_t listWidth, int32_t selectedRow,
                                      void (*filler)(Glyph*, int32_t)) {
    CreateControl(layout_.page, StringClassId, labelWidth, 20, layout_.x, layout_.y, 0, text, nullptr, nullptr);
    Glyph* combo = CreateControl(layout_.page, ComboboxClassId, listWidth, 20, layout_.x + labelWidth, layout_.y, 0,
                                 nullptr, nullptr, nullptr);
    if (combo && filler)
        filler(combo, selectedRow);
    layout_.rowWidth = 0;
    layout_.y += kRowHeight;
    return combo;
}

Glyph* OptionsWnd::AddSlider(int32_t width, int32_t labelWidth, int32_t value, int32_t min, int32_t max, char suffix) {
    const int32_t x = layout_.x + layout_.rowWidth;
    Glyph* slider =
        CreateControl(layout_.page, SliderClassId, width, 12, x, layout_.y + 2, 0, nullptr, nullptr, nullptr);
    Glyph* label = CreateControl(layout_.page, LabelClassId, labelWidth, 20, x + width + 2, layout_.y, 0,
                                 FormatSliderValue(value, suffix).c_str(), nullptr, nullptr);
    if (slider) {
        ScrollBar::SetRange(slider, max, min);
        ScrollBar::SetValue(slider, value);
        // The label rides along in the slider's user value until the slider is bound.
        Glyph::SetUserC(slider, label);
    }
    EndRow();
    return slider;
}

void OptionsWnd::EndRow() {
    layout_.rowWidth = 0;
    layout_.y += kRowHeight;
}

void OptionsWnd::AddSeparator() {
    layout_.y += 5;
    if (Glyph* line =
            CreateChildGlyph(PictureClassId, layout_.page, kPageWidth - layout_.x - 10, 1, layout_.x, layout_.y, 0))
        Picture::SetColor(line, 64, 64, 64, 255);
    layout_.y += 10;
}

void OptionsWnd::NextColumn() {
    layout_.x += kColumnStep;
    if (Glyph* line = CreateChildGlyph(PictureClassId, layout_.page, 1, kPageHeight - layout_.columnTop, layout_.x - 10,
                                       layout_.columnTop, 0))
        Picture::SetColor(line, 64, 64, 64, 255);
    layout_.y = layout_.columnTop;
    layout_.rowWidth = 0;
}

std::string OptionsWnd::FormatSliderValue(int32_t value, char suffix) {
    char text[32];
    if (suffix == 's')
        std::snprintf(text, sizeof text, "%.1fs", value / 10.0);
    else
        std::snprintf(text, sizeof text, "%d%c", value, suffix ? suffix : ' ');
    return text;
}

Glyph* OptionsWnd::Control(int32_t id) const {
    if (id <= 0 || !client)
        return nullptr;
    if (Glyph* own = Glyph::FindChildById(client, id))
        return own;
    for (Glyph* page : pages_)
        if (page)
            if (Glyph* g = Glyph::FindChildById(page, id))
                return g;
    return nullptr;
}

// ---- Bindings -----------------------------------------------------------------------------------------------------

void OptionsWnd::Bind(Glyph* control, const SettingBinding& binding) {
    if (!control)
        return;
    SettingBinding b = binding;
    b.preset = layout_.preset;
    if (!b.valueLabel && IsClass(control, SliderClassId))
        b.valueLabel = static_cast<Glyph*>(Glyph::GetUserC(control));
    bindings_[control] = b;
}

const SettingBinding* OptionsWnd::BindingOf(const Glyph* control) const {
    auto it = bindings_.find(const_cast<Glyph*>(control));
    return it == bindings_.end() ? nullptr : &it->second;
}

int32_t OptionsWnd::ReadValue(const SettingBinding& b) {
    if (!b.target)
        return 0;
    switch (b.kind) {
        case 1:
            return *static_cast<const uint8_t*>(b.target) != 0;
        case 2:
            return *static_cast<const uint8_t*>(b.target) == 0;
        case 3:
            return *static_cast<const int32_t*>(b.target);
        case 4:
            return *static_cast<const uint8_t*>(b.target);
        case 5:
            return *static_cast<const uint8_t*>(b.target) - b.extra;
        case 6:
            return static_cast<int32_t>(*static_cast<const float*>(b.target) * 10.0f + 0.5f);
        case 7:
        case 8:
            return (*static_cast<const uint32_t*>(b.target) & b.mask) != 0;
        default:
            return 0;
    }
}

int32_t OptionsWnd::ControlValue(Glyph* control) {
    if (IsClass(control, CheckBoxClassId))
        return CheckBox::IsChecked(control) ? 1 : 0;
    if (IsClass(control, ComboboxClassId)) {
        Glyph* list = Combobox::GetListBox(control);
        return list ? ListBox::GetSelectedIndex(list) : -1;
    }
    if (IsClass(control, ScrollBarClassId))
        return ScrollBar::GetValue(control);
    return 0;
}

void OptionsWnd::RefreshControl(Glyph* control) {
    const SettingBinding* b = BindingOf(control);
    if (!b || b->kind == 9)
        return;
    const int32_t value = ReadValue(*b);
    // Putting the value into the control is not a change by the player.
    const uint8_t wasRefreshing = refreshing_;
    refreshing_ = 1;
    if (IsClass(control, CheckBoxClassId)) {
        CheckBox::SetChecked(control, value);
    } else if (IsClass(control, ComboboxClassId)) {
        SelectComboRow(control, value);
    } else if (IsClass(control, ScrollBarClassId)) {
        ScrollBar::SetValue(control, value);
        if (b->valueLabel)
            Edit::SetText(b->valueLabel, FormatSliderValue(ScrollBar::GetValue(control), b->suffix).c_str());
    }
    refreshing_ = wasRefreshing;
}

void OptionsWnd::ApplyControl(Glyph* control) {
    const SettingBinding* b = BindingOf(control);
    if (!b || b->kind == 0 || !b->apply)
        return;
    int32_t value = ControlValue(control);
    if (IsClass(control, ScrollBarClassId) && b->valueLabel)
        Edit::SetText(b->valueLabel, FormatSliderValue(value, b->suffix).c_str());
    if (b->kind == 5)
        value += b->extra;
    b->apply(control, value);
}

void OptionsWnd::RefreshAllControls() {
    // The callbacks may add nothing to the map, but copy the keys so that a refresh never walks a changing map.
    std::vector<Glyph*> controls;
    for (auto& [control, binding] : bindings_)
        controls.push_back(control);
    for (Glyph* control : controls) {
        RefreshControl(control);
        ApplyControl(control);
    }
}

void OptionsWnd::RefreshPresetControls() {
    std::vector<Glyph*> controls;
    for (auto& [control, binding] : bindings_)
        if (binding.preset)
            controls.push_back(control);
    for (Glyph* control : controls) {
        RefreshControl(control);
        ApplyControl(control);
    }
}

bool OptionsWnd::IsPresetControl(const Glyph* control) const {
    const SettingBinding* b = BindingOf(control);
    return b && b->preset;
}

void OptionsWnd::ForwardToKeymap(int32_t message, Glyph* control) {
    if (!keymap_)
        return;
    GlyphMessage m = MakeMessage(message, 0, GlyphArg(control));
    KeymapPageMessage(keymap_, &m);
}

void OptionsWnd::LoadPresetSection(const char* file, const char* section) {
    if (g_links.readPresetSection)
        g_links.readPresetSection(file, section);
}

void OptionsWnd::ShowCustomPreset() {
    if (Glyph* combo = Control(kOverallId)) {
        if (Glyph* list = Combobox::GetListBox(combo))
            ListBox::ClearSelection(list);
        Combobox::SetText(combo, "Custom");
    }
}

void OptionsWnd::SetOverallSetting(int index) {
    if (g_store.overallSetting)
        *g_store.overallSetting = static_cast<uint8_t>(index);
    if (index == kPresetCustom)
        ShowCustomPreset();
    else if (Glyph* combo = Control(kOverallId))
        SelectComboRow(combo, index);
}

void OptionsWnd::MarkCustom() {
    if (g_store.overallSetting)
        *g_store.overallSetting = kPresetCustom;
    ShowCustomPreset();
}

// ---- Notices ------------------------------------------------------------------------------------------------------

void OptionsWnd::UpdateRestartNotice() {
    const OptionsStore& s = g_store;
    const uint8_t antialias = s.antialias ? *s.antialias : 0;
    const uint32_t flags = s.flags1 ? *s.flags1 : 0;
    bool same = antialias == antialiasAtOpen_ &&
                (!antialias || (s.antialiasLevel ? *s.antialiasLevel : 0) == antialiasLevelAtOpen_) &&
                (s.width ? *s.width : 0) == widthAtOpen_ && (s.height ? *s.height : 0) == heightAtOpen_ &&
                (s.fullScreen ? *s.fullScreen : 0) == fullScreenAtOpen_ &&
                (s.textureQuality ? *s.textureQuality : 0) == textureAtOpen_ &&
                (flags & kVSyncBit) == (flagsAtOpen_ & kVSyncBit);
    const bool advancedNow = (flags & (1u << 6)) != 0;
    same = same && (advancedAtOpen_ || !advancedNow || (g_links.advancedPassExists && g_links.advancedPassExists()));
    restartShown_ = !same;
    skinShown_ = F().skinRow != skinAtOpen_;
    if (restartNotice)
        Glyph::Show(restartNotice, restartShown_);
    if (skinNotice)
        Glyph::Show(skinNotice, skinShown_);
}

bool OptionsWnd::RestartNoticeShown() const {
    return restartShown_;
}
bool OptionsWnd::SkinNoticeShown() const {
    return skinShown_;
}

// ---- Showing, tabs, events -----------------------------------------------------------------------------------------

void OptionsWnd::Show(bool show, bool playSound) {
    GameWindow::Show(show, playSound);
    if (show) {
        resolutionAtShow_ = F().resolutionRow;
        duelAtShow_ = F().duelRow;
        secondaryAtShow_ = g_store.secondaryBar ? *g_store.secondaryBar : 0;
    } else if (Glyph* toggle = Control(kMoveHiddenId); toggle && Toggle::IsOn(toggle)) {
        // Releasing the toggle sends its state change (49), which hides the moved windows again.
        Toggle::SetOn(toggle, 0);
    }
}

int32_t OptionsWnd::CurrentTab() const {
    return F().tab;
}

void OptionsWnd::SelectTab(int32_t index) {
    // Only a tab that exists can be selected.
    if (index < 0 || index >= kTabCount || !tabs_[index] || index == F().tab)
        return;
    PlaySound("tab_select");
    const int32_t old = F().tab;
    if (Glyph* tab = tabs_[index]) {
        Glyph::Resize(tab, tab->width, 18);
        Glyph::Move(tab, tab->x, 2);
        SetControlEnabled(0, tab, true, 0, true, kTabNames[index]);
    }
    if (Glyph* tab = tabs_[old]) {
        Glyph::Resize(tab, tab->width, 15);
        Glyph::Move(tab, tab->x, 5);
        SetControlEnabled(0, tab, true, 0, true, kTabNames[old]);
    }
    if (pages_[old])
        Glyph::Show(pages_[old], 0);
    if (pages_[index])
        Glyph::Show(pages_[index], 1);
    F().tab = index;
}

void OptionsWnd::OnPageClick(Glyph* control) {
    // Only bound controls change a setting (a combo box's arrow also reports its clicks).
    if (BindingOf(control)) {
        ApplyControl(control);
        changed_ = 1;
        if (IsPresetControl(control))
            MarkCustom();
    }
    switch (Glyph::GetControlId(control)) {
        case kOptimalId:
            ApplyGraphicsPreset(this, kPresetOptimal);
            break;
        case kClearCacheId: {
            std::error_code ec;
            const std::filesystem::path cwd = std::filesystem::current_path(ec);
            if (!ec && ClearBrowserCache(cwd.string()) && g_links.chatLine)
                g_links.chatLine("The internal browser cache has been cleared.");
            break;
        }
        case 400:
        case 402:
        case 403:
            ForwardToKeymap(GM_CLICKED, control);
            break;
        default:
            break;
    }
}

int32_t OptionsWnd::OnEvent(Glyph* g, int32_t message, intptr_t* args) {
    Glyph* source = args ? ArgGlyph(args[1]) : nullptr;  // args[0] is the message source
    switch (message) {
        case GM_PAINT_AFTER:
            if (g == client && client) {
                const int32_t result = GameWindow::OnEvent(g, message, args);
                if (Glyph* page = pages_[F().tab]; page && Glyph::IsVisible(this->glyph)) {
                    const int32_t x = page->absX, y = page->absY, w = page->width, h = page->height;
                    V3D_FillRect(x, y, w, 1, 64, 64, 64, 255);
                    V3D_FillRect(x, y + h - 1, w, 1, 64, 64, 64, 255);
                    V3D_FillRect(x, y, 1, h, 64, 64, 64, 255);
                    V3D_FillRect(x + w - 1, y, 1, h, 64, 64, 64, 255);
                }
                return result;
            }
            break;
        case GM_DOUBLE_CLICK:
        case GM_TREE_NODE_PRESSED:
            if (F().tab == kKeymapTab && keymap_) {
                GlyphMessage m{};
                m.code = message;
                for (int i = 0; i < 15 && args; ++i)
                    m.args[i] = args[i + 1];
                m.source = args ? args[0] : 0;
                KeymapPageMessage(keymap_, &m);
            }
            break;
        case GM_SCROLL_VALUE:
        case GM_SELECTION_CHANGED:
            if (refreshing_)
                break;
            if (source && BindingOf(source)) {
                ApplyControl(source);
                changed_ = 1;
                if (IsPresetControl(source))
                    MarkCustom();
            } else if (message == GM_SCROLL_VALUE && source) {
                const int32_t id = Glyph::GetControlId(source);
                if (id >= kFirstFxSlider && id <= kFirstFxSlider + 8 && (id - kFirstFxSlider) % 2 == 0)
                    ApplyFxSlider(this, source);
            }
            break;
        case GM_BUTTON_STATE:
            if (source && Glyph::GetControlId(source) == kMoveHiddenId && g_links.moveHiddenWindows && args)
                g_links.moveHiddenWindows(args[3] != 0);
            break;
        case GM_CLICKED: {
            if (!source)
                break;
            const int32_t id = Glyph::GetControlId(source);
            bool onPage = false;
            for (Glyph* page : pages_)
                onPage = onPage || (page && Glyph::IsDescendantOf(source, page));
            if (!onPage) {
                if (id >= kFirstTabId && id < kFirstTabId + kTabCount) {
                    SelectTab(id - kFirstTabId);
                    return 1;
                }
                if (id == kOkId)
                    Close();
                else if (id == kCancelId)
                    Cancel();
            } else {
                OnPageClick(source);
            }
            break;
        }
        default:
            break;
    }
    return GameWindow::OnEvent(g, message, args);
}

// ---- OK and Cancel ------------------------------------------------------------------------------------------------

void OptionsWnd::Close() {
    const bool secondaryOn = g_store.secondaryBar && *g_store.secondaryBar;
    if (!secondaryOn && g_links.secondaryBarExists && g_links.secondaryBarExists() && g_links.destroySecondaryBar)
        g_links.destroySecondaryBar();
    if (changed_) {
        KeymapPageCommit(keymap_);
        if (g_links.saveSettings)
            g_links.saveSettings();
        changed_ = 0;
    }
    Show(false, true);
    const bool restart = RestartNoticeShown();
    if (!restart && !SkinNoticeShown())
        return;
    ConfirmBinding binding;
    binding.object = this;
    binding.call = [](void* object, Glyph*, uint32_t result, intptr_t value) {
        if (OptionsWnd* w = OptionsWnd::Current(); w && w == object)
            w->OnRestartAnswer(result, value != 0);
    };
    ConfirmDialog(MB_YES | MB_NO, nullptr, "Options",
                  "At least one option requires a restart to take effect.\nDo you want to "
                  "restart now?",
                  &binding, restart ? 1 : 0);
}

void OptionsWnd::OnRestartAnswer(uint32_t result, bool restartNotice) {
    if (result != MB_YES)
        return;
    if (restartNotice && g_links.prepareRelaunch)
        g_links.prepareRelaunch();
    if (g_links.submitLeave)
        g_links.submitLeave();
}

void OptionsWnd::Cancel() {
    if (changed_) {
        if (g_links.reloadSettings)
            g_links.reloadSettings();
        KeymapPageRevert(keymap_);
        F().resolutionRow = resolutionAtShow_;
        F().duelRow = duelAtShow_;
        const bool exists = g_links.secondaryBarExists && g_links.secondaryBarExists();
        if (secondaryAtShow_) {
            if (exists && g_links.primaryBarVisible && g_links.primaryBarVisible() && g_links.secondaryBarVisible &&
                !g_links.secondaryBarVisible() && g_links.showSecondaryBar) {
                g_links.showSecondaryBar();
                if (g_store.secondaryBar)
                    *g_store.secondaryBar = 1;
            }
        } else if (exists && g_links.destroySecondaryBar) {
            g_links.destroySecondaryBar();
        }
        // The level sliders' callbacks switch Anti-Alias and Anisotropy on from their levels while refreshing; the
        // files' switches are put back afterwards.
        const uint8_t antialias = g_store.antialias ? *g_store.antialias : 0;
        const uint8_t anisotropic = g_store.anisotropicFiltering ? *g_store.anisotropicFiltering : 0;
        RefreshAllControls();
        if (g_store.antialias)
            *g_store.antialias = antialias;
        if (g_store.anisotropicFiltering)
            *g_store.anisotropicFiltering = anisotropic;
        for (int32_t id : {kAntiAliasId, kAnisotropyId})
            RefreshControl(Control(id));
        UpdateRestartNotice();
        changed_ = 0;
    }
    Show(false, true);
}

// ---- Browser cache ------------------------------------------------------------------------------------------------

bool OptionsWnd::ClearBrowserCache(const std::string& root) {
    namespace fs = std::filesystem;
    if (root.empty())
        return false;
    const fs::path cache = fs::path(root) / "browser" / "v3dweb" / "Cache";
    std::error_code ec;
    // remove_all deletes a link itself, never what it points at; a cache folder that is itself a link goes alone.
    const fs::file_status status = fs::symlink_status(cache, ec);
    if (ec || !fs::exists(status))
        return false;
    const auto removed = fs::remove_all(cache, ec);
    return !ec && removed != static_cast<std::uintmax_t>(-1) && removed > 0;
}

// ---- Fillers ------------------------------------------------------------------------------------------------------

void OptionsWnd::FillQualityList(Glyph* combo, int32_t selectedRow) {
    for (const char* name : {"Low", "Medium", "High", "Very High"})
        AddComboRow(combo, name);
    SelectComboRow(combo, selectedRow);
    if (selectedRow == 255)
        Combobox::SetText(combo, "Custom");
    SizeDropList(combo, 0, 64);
}

void OptionsWnd::FillFontSizeList(Glyph* combo, int32_t selectedRow) {
    for (const char* name : {"Small", "Medium", "Large", "Extra Large"})
        AddComboRow(combo, name);
    SelectComboRow(combo, selectedRow);
    SizeDropList(combo, 0, 64);
}

std::string OptionsWnd::ResolutionLabel(int32_t width, int32_t height) {
    struct Aspect {
        float low, high;
        const char* label;
    };
    static constexpr Aspect kAspects[] = {{1.24f, 1.26f, " (5x4)"},
                                          {1.32f, 1.34f, " (4x3)"},
                                          {1.65f, 1.67f, " (5x3)"},
                                          {1.76f, 1.78f, " (16x9 wide)"},
                                          {1.59f, 1.61f, " (16x10 wide)"}};
    const char* suffix = "";
    if (height > 0) {
        const float r = static_cast<float>(width) / static_cast<float>(height);
        for (const Aspect& a : kAspects)
            if (r > a.low && r < a.high) {
                suffix = a.label;
                break;
            }
    }
    char text[64];
    std::snprintf(text, sizeof text, "%d x %d%s", width, height, suffix);
    return text;
}

void OptionsWnd::FillResolutionList(Glyph* combo, int32_t) {
    Family& f = F();
    f.resolutionValues.clear();
    int32_t bufferWidth = 0, bufferHeight = 0;
    if (!(g_links.backBufferSize && g_links.backBufferSize(&bufferWidth, &bufferHeight))) {
        bufferWidth = g_store.width ? *g_store.width : 0;
        bufferHeight = g_store.height ? *g_store.height : 0;
    }
    int32_t widest = 165;
    int32_t largest = 0;
    const std::vector<OptionsDisplayMode> modes =
        g_links.displayModes ? g_links.displayModes() : std::vector<OptionsDisplayMode>{};
    for (const OptionsDisplayMode& mode : modes) {
        const std::string label = ResolutionLabel(mode.width, mode.height);
        AddComboRow(combo, label.c_str());
        f.resolutionValues.push_back(mode.height * 65536 + mode.width);
        if (mode.width == bufferWidth && mode.height == bufferHeight)
            f.resolutionRow = static_cast<int32_t>(f.resolutionValues.size()) - 1;
        largest = std::max(largest, mode.largestSamples);
        if (Glyph* measure = String::CreateWithText(label.c_str())) {
            widest = std::max(widest, String::GetTextWidth(measure) + 20);
            Glyph::Free(measure);
        }
    }
    if (OptionsWnd* w = Current())
        w->largestAntialias = largest;
    SelectComboRow(combo, f.resolutionRow);
    SizeDropList(combo, widest, 16 * static_cast<int32_t>(modes.size()));
}

void OptionsWnd::FillSkinList(Glyph* combo, int32_t) {
    Family& f = F();
    f.skinNames = g_links.skins ? g_links.skins() : std::vector<std::string>{};
    f.skinRow = 0;
    for (size_t i = 0; i < f.skinNames.size(); ++i) {
        AddComboRow(combo, f.skinNames[i].c_str());
        if (g_store.skin && strcasecmp(f.skinNames[i].c_str(), g_store.skin) == 0)
            f.skinRow = static_cast<int32_t>(i);
    }
    SelectComboRow(combo, f.skinRow);
    SizeDropList(combo, 0, 16 * static_cast<int32_t>(f.skinNames.size()));
}

void OptionsWnd::FillDuelVictoryList(Glyph* combo, int32_t) {
    Family& f = F();
    f.duelIds.assign(1, 0);
    AddComboRow(combo, "None");
    const int32_t current = g_store.duelEmote ? *g_store.duelEmote : 0;
    f.duelRow = 0;
    const std::vector<OptionsEmote> emotes = g_links.duelEmotes ? g_links.duelEmotes() : std::vector<OptionsEmote>{};
    for (const OptionsEmote& e : emotes) {
        std::string name = e.name;
        if (!name.empty())
            name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        AddComboRow(combo, name.c_str());
        f.duelIds.push_back(e.id);
        if (current != 0 && e.id == current)
            f.duelRow = static_cast<int32_t>(f.duelIds.size()) - 1;
    }
    SelectComboRow(combo, f.duelRow);
    SizeDropList(combo, 0, 160);
    if (Glyph* list = Combobox::GetListBox(combo))
        ListBox::ScrollToSelection(list);
}
