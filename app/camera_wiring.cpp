// The camera's wiring: the world's camera entries and the player's camera over the facade, the local player as the
// cameras see it, and the cameras' rays and sweeps over the physics engine.
#include "app/camera_wiring.h"

#include "app/login_hooks.h"
#include "game/entities/actor.h"
#include "game/entities/actor_links.h"
#include "game/entities/entity_links.h"
#include "game/entities/object_model.h"
#include "game/player/camera/camera_facade.h"
#include "game/player/camera/camera_lua.h"
#include "game/player/camera/camera_player.h"
#include "game/player/player.h"
#include "game/player/player_hooks.h"
#include "platform/window/main_window.h"
#include "models/v3d_instance.h"
#include "models/v3d_model.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_queries.h"
#include "render/v3d_camera.h"
#include "scene/v3d_object.h"
#include "scene/visibility/v3d_view.h"

using namespace velmora::camera;

namespace {

// The camera is made with the world (its reset entry) and deleted with it: the other entries answer for no camera
// without making one.
Facade* TheCamera() {
    return TheFacade();
}

// ---- The local player as the cameras see it -----------------------------------------------------------------------

class LocalCameraPlayer final : public CameraPlayer {
public:
    // The player is a program-wide object made on first use; it stands in the world whenever there is one.
    bool Present() override { return Player::Instance() != nullptr; }
    void GetPosition(double position[3]) override {
        const Player* p = Player::Instance();
        position[0] = p->Pos.x;
        position[1] = p->Pos.y;
        position[2] = p->Pos.z;
    }
    float GetPerpendicularHeading() override { return Player::Instance()->GetPerpendicularHeading(); }
    void SetHeading(float heading) override { Player::Instance()->SetHeading(WrapAngle3600(heading)); }
    float GetHeading() override { return Player::Instance()->GetHeading(); }
    float GetPitch() override { return Player::Instance()->GetPitch(); }
    float GetScale() override { return Player::Instance()->GetScale(); }
    float GetEyeHeight() override { return Player::Instance()->GetEyeHeight(); }
    int32_t GetStance() override { return Player::Instance()->stance; }
    bool InCombatMode() override { return Player::Instance()->combatMode != 0; }
    bool IsJumping() override { return Player::Instance()->IsJumping(); }
    bool HasMount() override { return Player::Instance()->GetMount() != nullptr; }
    int MountKind() override {
        Actor* mount = Player::Instance()->GetMount();
        return mount ? int(mount->actorClass) : 0;
    }
    bool IsMounted() override { return Player::Instance()->IsMounted(); }
    bool IsDeadOrDisabled() override { return (Player::Instance()->stateFlags & 0x300) != 0; }
    void GetCursor(float* x, float* y) override {
        const Player* p = Player::Instance();
        *x = p->lookOffsets[0];
        *y = p->lookOffsets[1];
    }
    void AddTurn(float amount) override { Player::Instance()->AddTurn(amount); }
    void SetAimFractions(float horizontal, float vertical) override {
        Player* p = Player::Instance();
        p->aimPoint[0] = horizontal;
        p->aimPoint[1] = vertical;
    }
    bool HasSceneObject() override { return Player::Instance()->sceneObject != nullptr; }
    void SetFirstPersonBit(bool on) override {
        // The scene skips an object with this bit in its picking passes: the camera's own player in first person.
        if (V3DOBJECT* object = Player::Instance()->sceneObject)
            V3D_SetObjectNoScreenPick(object, on ? 1 : 0);
    }
    // The first-person arms' weapon animation, not the body's reload (slot 51).
    void PlayWeaponAnim(int action) override {
        if (PlayerLink().playWeaponAnim)
            PlayerLink().playWeaponAnim(action);
    }
    bool HeadNodeOffset(double offset[3]) override {
        const Player* p = Player::Instance();
        return NodeOffset(p->model ? p->model->headNode : nullptr, p->sceneObject, offset);
    }
    bool MountNodeOffset(const char* node, double offset[3]) override {
        Actor* mount = Player::Instance()->GetMount();
        if (!mount || !mount->model || !mount->model->model || !node)
            return false;
        return NodeOffset(V3D_FindNode(node, mount->model->model), mount->sceneObject, offset);
    }

private:
    // A node as the scene object's model instance places it, relative to the instance's position.
    static bool NodeOffset(V3DNODE* node, V3DOBJECT* object, double offset[3]) {
        V3DINSTANCE* instance = object ? V3D_GetObjectInstance(object) : nullptr;
        if (!node || !instance)
            return false;
        V3D_GetInstanceNodePosition(node, offset, instance);
        return true;
    }
};

// ---- The player's camera ------------------------------------------------------------------------------------------

class FacadePlayerCamera final : public PlayerCamera {
public:
    int GetMode() override { return TheCamera() ? TheCamera()->GetMode() : CAMMODE_GOW; }
    void SetMode(int mode) override {
        if (Facade* camera = TheCamera())
            camera->SetMode(mode);
    }
    void RestoreMode() override {
        if (Facade* camera = TheCamera())
            camera->RestoreMode();
    }
    bool MouseLook() override { return TheCamera() && TheCamera()->GetMouseLook(); }
    bool FirstPerson() override { return TheCamera() && TheCamera()->IsFirstPerson(); }
    void SetHeading(float heading) override {
        if (Facade* camera = TheCamera())
            camera->SetHeading(heading);
    }
    void AddHeading(float amount) override {
        if (Facade* camera = TheCamera())
            camera->AddHeading(amount);
    }
    void AddPitch(float amount) override {
        if (Facade* camera = TheCamera())
            camera->AddPitch(amount);
    }
    float GetPitch() override { return TheCamera() ? TheCamera()->GetPitch() : 0.0f; }
};

// ---- Rays and sweeps ----------------------------------------------------------------------------------------------

IPhysicsEngine* PhysicsIfRunning() {
    if (!IPhysicsEngine::Exists())
        return nullptr;
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    return engine && engine->IsInitialized() ? engine : nullptr;
}

bool CastRay(const double start[3], const float direction[3], float length, uint32_t mask, double hit[3],
             float* distance) {
    IPhysicsEngine* engine = PhysicsIfRunning();
    IPhysicsRaycast* ray = engine ? engine->GetRaycast() : nullptr;
    const float origin[3] = {float(start[0]), float(start[1]), float(start[2])};
    if (!ray || ray->CastRay(origin, direction, mask, length) <= 0)
        return false;
    const PhysicsRaycastHit* closest = ray->GetClosestHit();
    if (!closest || !(closest->gameDistance <= length))
        return false;
    for (int i = 0; i < 3; ++i)
        hit[i] = closest->gamePoint[i];
    *distance = closest->gameDistance;
    return true;
}

bool SweepSphere(const double start[3], float radius, const float direction[3], float length, uint32_t mask,
                 double hit[3], float* fraction) {
    IPhysicsEngine* engine = PhysicsIfRunning();
    IPhysicsSweepTest* sweep = engine ? engine->GetSweepTest() : nullptr;
    const float origin[3] = {float(start[0]), float(start[1]), float(start[2])};
    if (!sweep || sweep->Sweep(origin, radius, direction, length, mask) <= 0)
        return false;
    const PhysicsSweepHit* first = sweep->GetFirstHit();
    if (!first || !(first->fraction >= 0.0f && first->fraction <= 1.0f))
        return false;
    for (int i = 0; i < 3; ++i)
        hit[i] = first->gamePoint[i];
    *fraction = first->fraction;
    return true;
}

// ---- The world's fixed cameras ------------------------------------------------------------------------------------

void UseFixed(bool orthographic, float widthOrFov, float nearPlane, float farPlane, const double* position,
              float heading, float pitch) {
    Facade* camera = TheCamera();
    V3DCAMERA* record = camera ? camera->GetCurrentCamera() : nullptr;
    if (!record || !position)
        return;
    if (orthographic) {
        // widthOrFov units wide, the height by the view's proportions.
        const float half = widthOrFov * 0.5f;
        const float halfHeight = record->width > 0 ? half * float(record->height) / float(record->width) : half;
        V3D_SetCameraKind(record, 1);
        V3D_SetCameraProjection(record, -half, half, -halfHeight, halfHeight, farPlane, nearPlane);
    } else {
        V3D_SetCameraKind(record, 2);
        camera->SetFieldOfView(widthOrFov);
    }
    V3D_SetCameraAngles(record, 0, 0, 0);
    V3D_SetCameraPositionD(record, position[0], position[1], position[2]);
    const Vec3d at(position[0], position[1], position[2]);
    camera->SetPosition(at);
    camera->SetHeading(heading);
    camera->SetPitch(pitch);
    V3D_SetCameraAngles(record, camera->GetHeading(), camera->GetPitch(), 0);
    V3D_UpdateCamera(record);
}

LocalCameraPlayer g_player;
FacadePlayerCamera g_playerCamera;

}  // namespace

bool CameraLoaderViewpoint(double position[3]) {
    Facade* camera = TheFacade();
    if (!camera || (camera->GetMode() != CAMMODE_FREE && camera->GetMode() != CAMMODE_SCRIPT))
        return false;
    V3DCAMERA* record = camera->GetCurrentCamera();
    if (!record)
        return false;
    V3D_GetCameraPositionD(position, record);
    return true;
}

void RegisterCameraHooks() {
    SetCameraPlayer(&g_player);
    RegisterCameraScriptModule();
    CameraCollision().castRay = CastRay;
    CameraCollision().sweepSphere = SweepSphere;
    PlayerHook().camera = []() -> PlayerCamera* { return &g_playerCamera; };

    CameraLinks& link = CameraLink();
    // The world makes the camera with itself and sizes it to the world view; its destructor deletes it.
    link.reset = [](int width, int height, float nearPlane, float farPlane) {
        if (Facade* camera = Facade::Instance())
            camera->Initialize(0, 0, width, height, nearPlane, farPlane);
    };
    link.destroy = [] { delete TheFacade(); };
    link.setMode = [](int mode) {
        if (Facade* camera = TheCamera())
            camera->SetMode(mode);
    };
    link.mode = [] { return TheCamera() ? TheCamera()->GetMode() : int(CAMMODE_GOW); };
    link.setFollowDistance = [](float distance) {
        if (Facade* camera = TheCamera())
            camera->SetFollowDistance(distance);
    };
    link.zoomStep = [](float step) {
        if (Facade* camera = TheCamera())
            camera->Zoom(step);
    };
    link.setPitchHeading = [](float pitch, float heading) {
        if (Facade* camera = TheCamera()) {
            camera->SetPitch(pitch);
            camera->SetHeading(heading);
        }
    };
    link.setHorizontalFov = [](float tenths) {
        if (Facade* camera = TheCamera())
            camera->SetFieldOfView(tenths);
    };
    link.useFixed = UseFixed;
    // The offline world points the camera at the player over the blend time.
    link.lookAtPlayer = [](float blendTime) {
        Facade* camera = TheCamera();
        if (const Player* player = camera ? Player::Instance() : nullptr)
            camera->ChangeLookAt(Vec3d(player->Pos.x, player->Pos.y, player->Pos.z), blendTime);
    };
    link.followDistance = [] { return TheCamera() ? TheCamera()->GetFollowDistance() : 0.0f; };
    // The first entry's far view distance is the camera's program-wide maximum follow distance.
    WorldEntry().setFarViewDistance = SetMaxFollowDistance;
    // The world frame: the view to draw through, the player alignment before the frame's player steps and the
    // update after them, mouse-look, the free camera's moves, the zoom factor and its blend.
    link.view = []() -> V3DCAMERA* { return TheCamera() ? TheCamera()->GetCurrentCamera() : nullptr; };
    // The cameras follow the local player.
    ActorLink().cameraActor = []() -> Actor* { return TheCamera() ? Player::Instance() : nullptr; };
    link.preUpdate = [](float dt) {
        if (Facade* camera = TheCamera())
            camera->AlignPlayer(dt);
    };
    link.update = [](float dt) {
        if (Facade* camera = TheCamera())
            camera->Update(dt);
    };
    // The camera's debug markers (the shoulder camera's aim and shoulder points) while "dbgcamera" has them on.
    link.drawDebug = [] {
        if (Facade* camera = TheCamera(); camera && camera->GetDebugDraw())
            camera->DrawDebug();
    };
    link.mouseLook = [] { return TheCamera() && TheCamera()->GetMouseLook(); };
    // The desktop's right button: whether the mode allows mouse-look, and its end on the release.
    link.mouseLookAllowed = [] { return TheCamera() && TheCamera()->AllowsMouseLook(); };
    link.setMouseLook = [](bool on) {
        if (Facade* camera = TheCamera())
            camera->SetMouseLook(on);
    };
    // Where the pointer stood (window pixels) when mouse-look began: the release within 2 s puts it back.
    static int savedX = 0, savedY = 0;
    EntityShell().saveCursorPosition = [] {
        int originX = 0, originY = 0;
        wnd::GetCursorPosition(&savedX, &savedY);
        if (wnd::MainWindow().render.clientOrigin)
            wnd::MainWindow().render.clientOrigin(&originX, &originY);
        savedX -= originX;
        savedY -= originY;
    };
    link.mouseLookStart = [](int* x, int* y) {
        *x = savedX;
        *y = savedY;
    };
    // Mouse-look starts from the pitch the view shows.
    link.enterMouseLook = [] {
        Facade* camera = TheCamera();
        if (!camera)
            return;
        if (const V3DCAMERA* record = camera->GetCurrentCamera())
            camera->SetPitch(record->angles[1]);
        camera->SetMouseLook(true);
    };
    // Along the view (0), sideways (1), and level along the view (2, flying with the movement keys).
    link.freeMove = [](int axis, float amount) {
        Facade* camera = TheCamera();
        if (!camera)
            return;
        if (axis == 0)
            camera->MoveForward(amount);
        else if (axis == 1)
            camera->MoveRight(amount);
        else if (axis == 2)
            camera->MoveForwardLevel(amount);
    };
    // The facade defers nothing: its switches and blends take effect when asked.
    link.applyPendingChange = [] {};
    link.zoomFactor = [] { return TheCamera() ? TheCamera()->GetZoomFactor() : 1.0f; };
    link.changeZoom = [](float zoom, float seconds) {
        if (Facade* camera = TheCamera())
            camera->ChangeZoom(zoom, seconds);
    };
    // A hit on the local player kicks the camera away from the edge it came from.
    link.shakeFromEdge = [](int edge, float strength, float seconds) {
        if (Facade* camera = TheCamera())
            camera->ShakeDirectional(edge, strength, seconds);
    };
    // The action handlers' look keys.
    link.pitch = [] { return TheCamera() ? TheCamera()->GetPitch() : 0.0f; };
    link.setPitch = [](float pitch) {
        if (Facade* camera = TheCamera())
            camera->SetPitch(pitch);
    };
    // The zoom kind is the distance state: 0 with the camera at the near limit or in the eye point.
    link.zoomKind = [] {
        float distance = 0;
        return TheCamera() ? TheCamera()->GetDistanceState(&distance) : 1;
    };
}
