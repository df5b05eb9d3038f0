// The character selection's characters: each is a Character of the game built at once by the resource manager (its
// body model and animation set loaded on the main thread, since no world completes it), given its appearance and its
// worn bolt-ons, placed into the selection's scene, updated and posed every frame.
#include "app/lobby_characters.h"

#include <cstdint>
#include <cstring>
#include <set>

#include "app/lobby_scene.h"
#include "game/entities/actor.h"
#include "game/entities/animation_controller.h"
#include "game/entities/character.h"
#include "game/entities/registries.h"
#include "game/world/resource_mgr.h"
#include "models/v3d_model.h"
#include "scene/v3d_object.h"
#include "ui/lobby/lobby_character.h"

namespace {

// The selection pose is the actor's posed stand: its state flag 0x80 plays the upright pose clip ("ubps") in place
// of the idle (no other use of the flag is known).
constexpr uint32_t kSelectionPoseFlag = 0x80;

class LobbyActor;
std::set<LobbyActor*> g_live;
// The low word of the characters' UIDs: a new one for each character, never 0 (the null UID), so no two live
// characters share one.
uint32_t g_generation = 0;

UID NextUid() {
    if (++g_generation == 0)
        ++g_generation;
    return UID{g_generation, 0};
}

class LobbyActor final : public lobby::LobbyCharacter {
public:
    explicit LobbyActor(Actor* actor) : actor_(actor) { g_live.insert(this); }
    ~LobbyActor() override {
        g_live.erase(this);
        DeleteEntity(actor_);  // its scene object and equipment go with it
    }
    LobbyActor(const LobbyActor&) = delete;
    LobbyActor& operator=(const LobbyActor&) = delete;

    Actor* GetActor() const { return actor_; }

    void ApplyAppearance() override {
        if (auto* character = dynamic_cast<Character*>(actor_)) {
            character->SetAppearance(appearance);
            character->ApplyAppearance(nullptr, false);
        }
    }
    void ApplyBodyLayers() override {
        int32_t words[lobby::kBodyLayerWords];
        for (int i = 0; i < lobby::kBodyLayerWords; ++i)
            words[i] = BodyWord(i);
        actor_->SetBodyLayers(words);
    }
    void SetModel(int32_t newModel) override {
        LobbyCharacter::SetModel(newModel);
        actor_->SetModel(newModel);
    }
    void SetBolton(int slot, int32_t boltOn) override {
        if (slot < 0 || slot >= lobby::kBoltOnSlots)
            return;
        LobbyCharacter::SetBolton(slot, boltOn);
        actor_->CreateEquipment();  // made on first use
        if (boltOn)
            ResourceMgr::Instance()->AddBoltonNow(actor_, slot, boltOn);
        else
            actor_->SetEquipment(slot, nullptr, nullptr);
    }
    void StartSelectionPose() override { Pose(true); }
    void EndSelectionPose() override { Pose(false); }
    // The actor's own idle chooses its variations after its idle wait: the selection's shared timer adds none.
    void Update(float dt, bool variation) override {
        (void)variation;
        actor_->Update(dt, 0);
    }
    V3DOBJECT* Place() const override {
        if (!actor_->sceneObject) {
            V3DSCENE* scene = CharSelectScene();
            if (!scene || !actor_->model)
                return nullptr;
            actor_->FinishModelSetup(nullptr, scene);
            if (!actor_->sceneObject)
                return nullptr;
        }
        if (actor_->scalePercent != bodyScale && bodyScale > 0)
            actor_->SetScalePercent(bodyScale);
        actor_->SetPosition(EntityPos{x, y, z});
        actor_->SetHeading(float(heading));
        V3D_SetObjectHidden(actor_->sceneObject, hidden ? 1 : 0);
        V3D_SetObjectNoCollide(actor_->sceneObject, hidden ? 1 : 0);
        return actor_->sceneObject;
    }
    bool ModelBounds(float box[6]) const override {
        if (!actor_->model || !actor_->model->model)
            return false;
        V3D_GetModelBounds(actor_->model->model, box);
        return true;
    }
    bool AttachedTop(float* top) const override {
        if (!actor_->equipment)
            return false;
        bool found = false;
        for (int i = 0; i < Actor::kEquipmentSlots; ++i) {
            const EquipmentEntry& entry = actor_->equipment[i];
            if (!entry.model || !entry.model->model)
                continue;
            float box[6];
            V3D_GetModelBounds(entry.model->model, box);
            if (box[5] < box[2])
                continue;  // an empty model
            if (!found || box[5] > *top)
                *top = box[5];
            found = true;
        }
        return found;
    }
    void LeaveScene() { actor_->RemoveFrom3dScene(); }

private:
    void Pose(bool on) {
        selectionPose = on;
        const uint32_t flags = on ? actor_->stateFlags | kSelectionPoseFlag : actor_->stateFlags & ~kSelectionPoseFlag;
        if (flags == actor_->stateFlags)
            return;
        actor_->SetStateFlags(flags, false, false);
        // Played at once (an idle held on its last frame would ask for no clip): the pose, or out of it the idle.
        actor_->holdLastFrame = 0;
        bool alternative = false;
        actor_->PlayStateAnimation(ANIMSTATE_IDLE, -1, &alternative);
    }

    Actor* actor_;
};

// The resource manager's character at the place and heading, with its appearance and body layers; null when its
// body does not load.
lobby::LobbyCharacter* CreateCharacter(int slot, const char* name, int32_t model, const uint8_t* appearance,
                                       const uint8_t* bodyLayers, double x, double y, double z, double heading) {
    CharacterAddRequest request;
    request.slot = int16_t(slot);
    request.name = name ? name : "";
    request.definitionId = model;
    request.appearance = appearance;
    int32_t words[lobby::kBodyLayerWords] = {};
    for (int i = 0; bodyLayers && i < lobby::kBodyLayerWords; ++i)
        words[i] = bodyLayers[2 * i] | bodyLayers[2 * i + 1] << 8;
    request.bodyLayers = words;
    request.position[0] = x, request.position[1] = y, request.position[2] = z;
    request.orientation[0] = float(heading);
    Actor* actor = ResourceMgr::Instance()->BuildCharacterNow(NextUid(), request, CharSelectScene());
    if (!actor)
        return nullptr;
    auto* character = new LobbyActor(actor);
    character->name = request.name;
    character->model = model;
    if (appearance)
        std::memcpy(character->appearance, appearance, lobby::kAppearanceBytes);
    if (bodyLayers)
        std::memcpy(character->bodyLayers, bodyLayers, lobby::kBodyLayerBytes);
    character->x = x, character->y = y, character->z = z;
    character->heading = heading;
    character->slot = slot;
    // The parts of its appearance (head, hair, collar, face pieces) now that its body is there.
    if (auto* built = dynamic_cast<Character*>(actor))
        built->ApplyAppearance(nullptr, false);
    return character;
}

void AddBolton(int slot, lobby::LobbyCharacter* character, int32_t boltOn) {
    if (character)
        character->SetBolton(slot, boltOn);
}

// What the resource manager still has queued goes (the characters themselves are the selection's).
void Reset() {
    if (ResourceMgr* manager = ResourceMgr::Existing())
        manager->Reset();
}

}  // namespace

void InstallLobbyCharacters() {
    lobby::CharacterServices& table = lobby::CharacterServiceTable();
    table.createCharacter = CreateCharacter;
    table.addBolton = AddBolton;
    table.reset = Reset;
}

void RemoveLobbyCharactersFromScene() {
    for (LobbyActor* character : g_live)
        character->LeaveScene();
}

Actor* LobbyCharacterActor(const lobby::LobbyCharacter* character) {
    for (LobbyActor* live : g_live)
        if (live == character)
            return live->GetActor();
    return nullptr;
}
