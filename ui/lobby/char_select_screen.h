// The character selection: the account's characters on a half circle in a small scene, the camera that swings to
// the selected one, and playing, creating (through the creator movie or the head panel) and deleting characters.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/locked_hash_table.h"
#include "ui/lobby/char_select_layout.h"
#include "ui/lobby/lobby_screens.h"

namespace movie {
class Movie;
}

namespace lobby {

class AppearanceConfig;
class HeadPanel;
class LobbyCharacter;

// The control ids of the selection's footer.
enum CharSelectControl : int32_t {
    kBackButton = 1,
    kExitButton = 2,
    kPlayButton = 3,
    kCreateButton = 4,
    kDeleteButton = 5,
    kConfirmButton = 6,
    kCancelButton = 7,
    kStatusLabel = 130,
};

// The default view of the scene (position and heading, pitch) before the backdrop file names one.
inline constexpr double kDefaultViewX = 4394972, kDefaultViewY = 3631572, kDefaultViewZ = 143275;
inline constexpr double kDefaultViewHeading = 800, kDefaultViewPitch = 30;

class CharSelectView final : public CharSelectScreen {
public:
    CharSelectView();
    ~CharSelectView() override;

    Glyph* LoadResources(Glyph* desktop, int flags) override;
    void Update(float dt) override;

    void EnterSelection() override { CreateScene(); }
    void RefreshCharacterList() override;
    void OnConnectionLost() override { Back(); }
    void OnRequestTimeout() override;
    const void* CharacterRecord(int slot) override;
    void ReleaseScene(const void* record) override;
    void AddCharacter(int index, const void* record) override;
    void SetSlotAppearance(int index, uint16_t level, uint16_t scale) override;
    void EnableCreateButton() override;
    void SetMode(int mode) override;
    void Command(int command, int32_t value) override { DeleteMode(command, value); }
    void ShowCreateError(int32_t result) override { OnCreateResult(result); }
    void OnCharacterCreated(const char* name) override { CreateMode(2, name); }
    void ShowEnterError(int32_t result) override { OnEnterGameResult(result); }
    void ChooseCharacter() override;
    bool KeepObject(const char* name, LockedObject* object) override { return objects_.Add(name, object); }

    void CreateScene();
    void SetCameraView(double x, double y, double z, double heading, double pitch);
    void Reset();
    // Refused for a slot above 5 or an occupied one.
    bool AddCharacter(int slot, int32_t model, const char* name, const uint8_t* appearance, const uint8_t* bodyLayers,
                      const int32_t* boltOns, const int32_t* tints, int selectSlot);
    void SelectSlot(int slot);
    void UpdateButtons();
    void Play();
    void Back();
    // 0 Create, 2 accepted (with the name), 3 cancel.
    void CreateMode(int kind, const char* name);
    // 0 Delete, 1 send, 2 server result, 3 cancel.
    void DeleteMode(int kind, int32_t result);
    void OnCreateResult(int32_t code);
    void OnEnterGameResult(int32_t code);
    int32_t GetMaxZoom() const;
    void SubmitCreation(const char* name);
    // The creator movie's commands.
    void CreatorCommand(const char* command, const char* argument);

    // Input on the view: a clicked control (true when taken), a key, the pointer.
    bool OnButton(int32_t id);
    bool OnKey(int key, bool ctrl) override;
    void OnPointerDown(int32_t x, int32_t y, bool doubleClick);
    void OnPointerMove(int32_t x, int32_t y, bool overOtherGlyph);
    void OnPointerUp();
    void OnWheel(int32_t delta);
    // The arrow keys: +1 left, -1 right, for a frame of dt.
    void TurnSelected(int direction, float dt);

    // What the selection's scene owns beside the characters (the backdrop's objects): emptied when the world is
    // entered and when the selection goes.
    LockedHashTable& OwnedObjects() { return objects_; }

    // The status line's text ("" for none).
    std::string StatusText() const;

    LobbyCharacter* Character(int slot) const { return slot >= 0 && slot < kCharSlots ? characters_[slot] : nullptr; }
    Glyph* Control(int32_t id) const;
    int SlotCount() const;
    bool Creating() const { return creationSlot_ != kNoSlot && !deleteMode_; }
    bool Deleting() const { return creationSlot_ != kNoSlot && deleteMode_; }
    int CreationSlot() const { return creationSlot_ == kNoSlot ? -1 : creationSlot_; }
    int PlayedSlot() const { return playedSlot_ == kNoSlot ? -1 : playedSlot_; }
    // The status line's string id (0 none); a refused creation's 255 - code, kept whole.
    int32_t statusId = 0;
    int32_t zoomTarget = 0;
    double zoom = 0;
    double cameraBlend = 0.5;
    bool active = false;
    Glyph* deleteDialog = nullptr;
    movie::Movie* creatorMovie = nullptr;
    HeadPanel* headPanel = nullptr;
    double anchor[3] = {kDefaultViewX, kDefaultViewY, kDefaultViewZ};
    double anchorHeading = kDefaultViewHeading, anchorPitch = kDefaultViewPitch;
    float idleTimer = 0;
    // The random source of the idle variation and the head panel's Random (0 to 32767).
    int (*random)() = nullptr;
    // The mouse: pressed or double-clicked on the view this frame, the cursor over another glyph; the position.
    uint16_t mouseFlags = 0;
    int32_t mouseX = 0, mouseY = 0;

private:
    void DestroyCharacter(int slot);
    void DeleteAllCharacters();
    void OpenCreator();
    void CloseCreator();
    void ShowFooter(bool normal);
    void PlaceCharacters(float dt);
    void MoveCamera(float dt);
    void DrawNames();
    // The pointer to the view's centre (the drag's reference point).
    void CentrePointer();
    LobbyCharacter* PickAt(int32_t x, int32_t y) const;
    int SlotOf(const LobbyCharacter* character) const;
    static void OnDeleteDialogClosed(void* self, Glyph* box, uint32_t result, intptr_t value);

    LobbyCharacter* characters_[kCharSlots] = {};
    const void* records_[kCharSlots] = {};
    int32_t slotModels_[kCharSlots] = {-1, -1, -1, -1, -1, -1};
    uint8_t playedSlot_ = kNoSlot;
    uint8_t creationSlot_ = kNoSlot;
    bool deleteMode_ = false;
    int32_t screenWidth_ = 800, screenHeight_ = 600;
    bool dragging_ = false;
    float dragTimer_ = -1;
    int cursor_ = 0;
    float lastDt_ = 0;
    std::string shownStatus_;
    bool placed_[kCharSlots] = {};
    bool turned_ = false;
    double markerHeadings_[2] = {};
    std::unique_ptr<AppearanceConfig> config_;
    LockedHashTable objects_;
};

}  // namespace lobby
