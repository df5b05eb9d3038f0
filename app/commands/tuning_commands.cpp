// The tuning commands: the tuning tool's link ("ipc"), the driven vehicle's wheels and handling, the movement
// predictor, the physics engine and its debug drawing, the sound system's settings and plays, the over-the-shoulder
// camera, the aim fractions and the weapon recoil.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app_object.h"
#include "app/commands/command_handlers.h"
#include "app/commands/command_parse.h"
#include "app/commands/commands_local.h"
#include "app/commands/tuning_link.h"
#include "app/music.h"
#include "app/owner_hooks.h"
#include "app/sound_switches.h"
#include "core/log.h"
#include "game/entities/actor.h"
#include "game/entities/animation_controller.h"
#include "game/entities/character.h"
#include "game/entities/face_controls.h"
#include "game/entities/game_sounds.h"
#include "game/entities/weapon_type.h"
#include "game/player/actor_movement.h"
#include "game/player/camera/camera_facade.h"
#include "game/player/camera/shoulder_camera.h"
#include "game/player/movement_sync.h"
#include "game/player/vehicles/riding_control.h"
#include "game/player/vehicles/vehicle_actor.h"
#include "game/player/vehicles/vehicle_def.h"
#include "game/player/vehicles/vehicle_sync.h"
#include "physics/engine/handles.h"
#include "physics/engine/physics_engine.h"
#include "physics/engine/physics_objects.h"
#include "physics/vehicles/physics_vehicle.h"
#include "sound/sound.h"
#include "sound/sound_mgr.h"
#include "sound/sound_tool_link.h"
#include "ui/ui_manager.h"

namespace zxcmd {
namespace {

// Only spaces and tabs count as blank, so "" and " \t" are empty while a line break is not. The
// pointer is read at once and must not be null. Commands for which 0 is a real setting use this
// test to tell "nothing typed" from "0 typed".
bool Empty(const char* args) {
    while (*args == ' ' || *args == '\t')
        ++args;
    return *args == 0;
}

// A name typed for a file the command builds a path from: a plain name, no separator, no "..".
bool PlainName(const char* name) {
    // An empty name fails first. The ".." test matches anywhere, so "a..b" is refused as well as
    // "..", while a single dot or a blank inside the name passes. The ':' test keeps out drive
    // prefixes such as "c:name".
    return name[0] != 0 && !std::strchr(name, '/') && !std::strchr(name, '\\') && !std::strstr(name, "..") &&
           !std::strchr(name, ':');
}

// ---- Tuning tool link ---------------------------------------------------------------------------------------------

void Ipc(ChatMgr* mgr, ChatWnd* w, const char* args, intptr_t user) {
    // The text goes on as typed: tuning::Open takes an empty one as ".", the local machine's
    // default target. Open first closes a link that is still up, so a second "ipc" replaces the
    // first. The manager, window and user value are kept there for the panel's button, which
    // answers in this window.
    tuning::Open(mgr, w, args, user);
}

// ---- Vehicle ------------------------------------------------------------------------------------------------------

constexpr int kWheels = 4;

// The vehicle the player drives, with its physics object; null on foot (the car commands then do nothing).
VehicleActor* DrivenVehicle(IPhysicsVehicleInstance** instance) {
    // On foot the function returns before it writes the out parameter, which is why the callers
    // start their instance pointer at null.
    Actor* player = LocalPlayer();
    if (!player || player->GetStance() != STANCE_DRIVING)
        return nullptr;
    // The driving stance alone does not prove the mount's type. The dynamic cast yields null for a
    // null mount or one of another class, and the instance then becomes null too.
    auto* vehicle = dynamic_cast<VehicleActor*>(player->GetMount());
    *instance = vehicle ? vehicle->GetPhysicsInstance() : nullptr;
    // A vehicle without a physics instance is reported as no vehicle. A non-null return therefore
    // guarantees a non-null instance, and callers need to test only one of the two.
    return *instance ? vehicle : nullptr;
}

// Takes a whole number and writes it to all four wheels; without a driven vehicle the command ends
// with no reply.
void CarDamper(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    IPhysicsVehicleInstance* instance = nullptr;
    if (!DrivenVehicle(&instance))
        return;
    // The 0 handed to IntArgument doubles as "nothing to set", so typing 0 only reports the damper
    // and cannot set it to zero.
    if (const int32_t value = IntArgument(args, 0); value != 0)
        for (int wheel = 0; wheel < kWheels; ++wheel)
            instance->SetSuspensionDamper(wheel, float(value));
    // Wheel 0 answers for all four, because the loop above gives each wheel the same value. The
    // value is read back from the instance, not echoed from the text.
    Reply(w, "cardamper = %.2f", double(instance->GetSuspensionDamper(0)));
}

// Gravity is set and read on the vehicle actor itself. The physics instance is fetched only
// because DrivenVehicle asks for somewhere to put it.
void CarGravity(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    IPhysicsVehicleInstance* instance = nullptr;
    VehicleActor* vehicle = DrivenVehicle(&instance);
    if (!vehicle)
        return;
    if (const int32_t value = IntArgument(args, 0); value != 0)
        vehicle->SetGravity(float(value));
    Reply(w, "cargravity = %.2f", double(vehicle->GetGravity()));
}

// Works like the damper command but parses a float, so a fraction such as 12.5 reaches the wheels.
// A 0, or text that does not start with a number, leaves the springs alone and only reports.
void CarSpring(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    IPhysicsVehicleInstance* instance = nullptr;
    if (!DrivenVehicle(&instance))
        return;
    float value = 0;
    if (LeadingFloat(args, &value) && value != 0)
        for (int wheel = 0; wheel < kWheels; ++wheel)
            instance->SetSuspensionSpring(wheel, value);
    Reply(w, "carspring = %.2f", double(instance->GetSuspensionSpring(0)));
}

// Here the count of numbers decides, not their value: "0 0 0" is a valid centre and is applied,
// while "1 2" is one number short and changes nothing. Either way the reply follows.
void CarMassCenter(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    IPhysicsVehicleInstance* instance = nullptr;
    VehicleActor* vehicle = DrivenVehicle(&instance);
    if (!vehicle)
        return;
    float centre[3] = {0, 0, 0};
    if (ReadFloats(args, centre, 3) == 3)
        instance->SetCenterOfMass(centre);
    // Read back from the description, which takes the change.
    float now[3] = {0, 0, 0};
    // The vehicle's definition or its physics description may be null; the reply then shows the
    // zeros set above.
    if (VehicleDef* def = vehicle->GetVehicleDef(); def && def->GetPhysics())
        def->GetPhysics()->GetCenterOfMass(now);
    Reply(w, "carmasscenter = %.2f %.2f %.2f", double(now[0]), double(now[1]), double(now[2]));
}

// The speed belongs to the vehicle's definition, not to the actor or its physics instance, so the
// command also needs a non-null definition. As with the damper, 0 only asks for the present value.
void CarMaxSpeed(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    IPhysicsVehicleInstance* instance = nullptr;
    VehicleActor* vehicle = DrivenVehicle(&instance);
    VehicleDef* def = vehicle ? vehicle->GetVehicleDef() : nullptr;
    if (!def)
        return;
    if (const int32_t value = IntArgument(args, 0); value != 0)
        def->SetMaxSpeed(float(value));
    Reply(w, "carmaxspeed = %.2f", double(def->GetMaxSpeed()));
}

// A pure toggle: the typed text is ignored and each call inverts the dust state. The reply asks
// the instance again and so shows the state after the change.
void CarParticles(ChatMgr*, ChatWnd* w, const char*, intptr_t) {
    IPhysicsVehicleInstance* instance = nullptr;
    if (!DrivenVehicle(&instance))
        return;
    instance->SetDustEnabled(!instance->IsDustEnabled());
    Reply(w, "carparticles = %d", instance->IsDustEnabled() ? 1 : 0);
}

void CarSteering(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    IPhysicsVehicleInstance* instance = nullptr;
    VehicleActor* vehicle = DrivenVehicle(&instance);
    // The && chain is evaluated before the ?:, so a null vehicle or a null definition gives null
    // here instead of being dereferenced. The steering limit lives in the physics description, not
    // in the instance.
    IPhysicsVehicle* physics = vehicle && vehicle->GetVehicleDef() ? vehicle->GetVehicleDef()->GetPhysics() : nullptr;
    if (!physics)
        return;
    float value = 0;
    // Zero is treated as a question, not as a limit, so the wheels cannot be locked straight by
    // typing 0.
    if (LeadingFloat(args, &value) && value != 0)
        physics->SetMaxSteerAngle(value);
    Reply(w, "carsteering = %.2f", double(physics->GetMaxSteerAngle()));
}

// Needs no driven vehicle, because the switch is a static one of VehicleSync.
// CarShowPredictorValue does two jobs in one call: it returns the value to set and writes the
// reply into the line buffer, so it has to run before the reply is sent.
void CarShowPredictor(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    char line[64];
    VehicleSync::SetShowPredictor(CarShowPredictorValue(IntArgument(args, 0), line, sizeof line));
    commands::Reply(w, line);
}

// All three numbers are needed to change anything; with fewer, the command only reports. For
// example "2.7 0.5 1.5" passes 2, 0.5 and 1.5, as trunc drops the fraction towards zero.
void CarMouseSteer(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    IPhysicsVehicleInstance* instance = nullptr;
    VehicleActor* vehicle = DrivenVehicle(&instance);
    if (!vehicle)
        return;
    float values[3] = {0, 0, 0};
    // The threshold is kept whole.
    if (ReadFloats(args, values, 3) == 3)
        vehicle->SetMouseSteering(std::trunc(values[0]), values[1], values[2]);
    float threshold = 0, slow = 0, fast = 0;
    // The values are read back from the vehicle, so the reply shows what it holds now even when
    // the text was not accepted.
    vehicle->GetMouseSteering(&threshold, &slow, &fast);
    Reply(w, "carmousesteering fastThresold=%f slowMult=%f fastMult=%f", double(threshold), double(slow), double(fast));
}

// ---- Movement predictor ---------------------------------------------------------------------------------------------

void ShowPredictor(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    commands::Reply(w, PredictorShow(IntArgument(args, 0)).c_str());
}

void NewPredictor(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    Reply(w, "newpredictor = %d", IntArgument(args, 0) != 0 ? 1 : 0);
}

void PRecord(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    // The words are looked for in this order, anywhere in the text ("replay 2" plays at speed 2).
    if (const char* play = std::strstr(args, "play")) {
        // The parser's result is not tested below, so the speed starts at 0 to give the player a
        // defined value when no number follows the word.
        float speed = 0;
        // Skipping four characters steps over "play" itself: for "replay 2" the parser sees " 2".
        LeadingFloat(play + 4, &speed);
        commands::Reply(w, PredictorPlay(speed).c_str());
    } else if (std::strstr(args, "stop")) {
        commands::Reply(w, PredictorStop().c_str());
    } else if (std::strstr(args, "record")) {
        // The character watched is the target (or the player itself).
        Actor* target = TargetOrPlayer();
        // The controller is created before the field is read below, so that a target which had
        // none yet can still be recorded. Without a target, a null movement is passed on and the
        // recorder's own text is still the reply.
        if (target)
            target->CreateJumpController();
        auto* movement = target ? static_cast<ActorMovement*>(target->jumpController) : nullptr;
        commands::Reply(w, PredictorStartRecording(movement).c_str());
    }
}

void TraceFilter(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    if (Empty(args))
        Reply(w, "--- Trace Filters ---");
}

// ---- Physics --------------------------------------------------------------------------------------------------------

void Physics(ChatMgr*, ChatWnd*, const char*, intptr_t) {
    // ToggleSimulation returns the state after the switch, and that picks the message. The line
    // goes out as a system line, not to the window the command was typed in.
    const bool on = IPhysicsEngine::Instance()->ToggleSimulation();
    commands::SystemLine(on ? "Physics simulation is now ON!" : "Physics simulation is now OFF!");
}

void BulletForce(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    Actor* player = LocalPlayer();
    // The player holds a handle, not a pointer, and it is resolved anew on each call. A zero
    // handle skips the lookup, and a null result ends the command without a reply.
    IPhysicsCharacter* character = player && player->physicsCharacter
                                       ? PhysicsHandleMgr<IPhysicsCharacter>::Get(player->physicsCharacter)
                                       : nullptr;
    if (!character)
        return;
    float value = 0;
    if (LeadingFloat(args, &value) && value != 0)
        character->SetBulletForce(value);
    Reply(w, "bulletforce = %.2f", double(character->GetBulletForce()));
}

// A value such as 0.5 is passed to the engine and then read back. Typing 0 does not freeze the
// simulation, as zero only reports; the "physics" command is the one that switches it.
void PhysicsTimeScale(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    float value = 0;
    if (LeadingFloat(args, &value) && value != 0)
        engine->SetTimeScale(value);
    Reply(w, "physicstimescale = %.2f", double(engine->GetTimeScale()));
}

// One scale for both the joint limits and the joint axes, so the two are drawn in proportion.
constexpr float kRagdollJointScale = 0.2f;

void ToggleRenderMethod(ChatMgr*, ChatWnd*, const char*, intptr_t) {
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    // The scale is the on/off switch of the drawing: 0 when it is enabled now, 1 when it is not.
    // The state is read before the scale is written.
    engine->SetVisualizationScale(engine->IsDebugRenderEnabled() ? 0.0f : 1.0f);
    // The method flips on each call, whether the line above has just turned the drawing on or off.
    engine->SetDebugRenderMethod(!engine->GetDebugRenderMethod());
}

// Toggles the drawing by the same scale rule as ToggleRenderMethod, but forces the render method
// to false instead of flipping it. The joint scales are set on each call, also on the one that
// turns the drawing off.
void DebugRagdoll(ChatMgr*, ChatWnd*, const char*, intptr_t) {
    IPhysicsEngine* engine = IPhysicsEngine::Instance();
    engine->SetVisualizationScale(engine->IsDebugRenderEnabled() ? 0.0f : 1.0f);
    engine->SetDebugRenderMethod(false);
    engine->SetVisualizeJointLimits(kRagdollJointScale);
    engine->SetVisualizeJointLocalAxes(kRagdollJointScale);
}

void RemoteDebugger(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    // The physics stand-in has no remote visual debugger to connect to.
    LogPrintf(1, "vrd: no remote physics debugger exists for %s\n", Empty(args) ? "localhost" : args);
}

// ---- Sound --------------------------------------------------------------------------------------------------------

void CacheReplies(ChatWnd* w) {
    // Both cache switches are reported together, whichever of the two commands was used, so the
    // user sees the whole cache state after either change.
    Reply(w, Sound_GetCacheAll() ? "Caching All Sounds" : "Caching Only Ambient");
    Reply(w, Sound_GetStreamCache() ? "Stream Cache is On" : "Stream Cache is Off");
}

// Blank text only reports. Here 0 is a real value meaning off, so the test is on the text and not
// on the number; any other number is reduced to 1.
void SetCache(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    if (!Empty(args))
        Sound_SetStreamCache(IntArgument(args, 0) != 0 ? 1 : 0);
    CacheReplies(w);
}

// Unlike SetCache, the number is handed on as typed, without being reduced to 0 or 1.
void SetCacheAll(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    if (!Empty(args))
        Sound_SetCacheAll(IntArgument(args, 0));
    CacheReplies(w);
}

// Zero seconds can be set, because only blank text counts as a question.
void CacheTime(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    if (!Empty(args))
        Sound_SetCacheSeconds(IntArgument(args, 0));
    Reply(w, "Cache Seconds:%d", Sound_GetCacheSeconds());
}

// The text is not parsed: anything that is not blank flips the switch, so "0" and "1" act alike.
// Blank text reports the state without changing it.
void GearPitch(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    if (!Empty(args))
        SoundMgr::SetGearPitch(!SoundMgr::GetGearPitch());
    Reply(w, SoundMgr::GetGearPitch() ? "Gear Pitch On" : "Gear Pitch Off");
}

// The sound statistics of the debug text: the emitters and the playing sounds listed.
void SoundList(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    // The default of 1 makes a bare command turn the list on; only a 0 turns it off. Without a UI
    // manager nothing happens.
    if (UIMgr* ui = TheUIMgr())
        ui->hud.soundStatistics = IntArgument(args, 1) != 0 ? 1 : 0;
}

void OcclusionLevel(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    float level = 0;
    // Values outside 0..1 are refused, not clamped: 1.2 leaves the level as it was. Both ends are
    // allowed, and there is no reply in either case.
    if (LeadingFloat(args, &level) && level >= 0.0f && level <= 1.0f)
        Sound_SetOcclusionLevel(level);
}

void SoundOcclusion(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    int32_t mode = 0;
    // Only the modes 0 to 3 pass, so 4, a negative number or plain text changes nothing and sends
    // nothing to the tool.
    if (LeadingInt(args, &mode) && mode >= 0 && mode <= 3) {
        SoundMgr::SetOcclusionMode(mode);
        // An open sound tool link is told the new mode too.
        SoundMgr::ToolSendOcclusionMode(mode);
    }
}

void SoundHardware(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    // Taken by the next start of the sound system.
    Sound_SetHardwareMixing(IntArgument(args, 1) != 0 ? 1 : 0);
}

void PlaySound(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    // Blank text plays nothing. Otherwise the text goes on exactly as typed, leading blanks
    // included.
    if (!Empty(args))
        PlayUISound(args, 0);
}

void StopSound(ChatMgr*, ChatWnd*, const char*, intptr_t) {
    StopAllSounds();
}

void Speech(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    int32_t number = 0;
    // The player is tested first and a number must be there, since this command has no default; 0
    // counts as a number and is spoken.
    if (Actor* player = LocalPlayer(); player && LeadingInt(args, &number))
        player->Speak(number, nullptr, true);
}

constexpr int kTalkVolume = 225;

void Talk(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    // The typed text becomes part of a path below, so a separator, a drive colon or ".." ends the
    // command before any path is built.
    if (!PlainName(args))
        return;
    Actor* speaker = TargetOrPlayer();
    auto* face = speaker ? static_cast<FaceControls*>(speaker->GetFaceControls()) : nullptr;
    if (!face)
        return;
    // The folder and extension are added here, so the name is typed without them: "hello" gives
    // "speech\hello.wav".
    const std::string path = std::string("speech\\") + args + ".wav";
    face->PlaySpeech(path.c_str(), kTalkVolume, true);
}

void Stream(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    if (!PlainName(args))
        return;
    // No extension is added here, in contrast to Talk: "intro" gives "movies\intro".
    const std::string path = std::string("movies\\") + args;
    PlayMovie(GetAppObject(), path.c_str());
}

// ---- Camera and weapon --------------------------------------------------------------------------------------------

// The aim fraction (0..1) of the local character: 0 left/up, 1 right/down.
void Aim(ChatWnd* w, const char* args, int axis, const char* format) {
    // The aim point is a member of Character, not of Actor, hence the cast. It also yields null
    // when there is no local player.
    auto* player = dynamic_cast<Character*>(LocalPlayer());
    if (!player)
        return;
    float value = 0;
    // Blank text reports and a number sets, without a reply. Since 0 is a valid fraction, the text
    // is tested and not the value. Numbers beyond the range are pulled in: 1.5 is stored as 1 and
    // -0.2 as 0.
    if (Empty(args))
        Reply(w, format, double(player->aimPoint[axis]));
    else if (LeadingFloat(args, &value))
        player->aimPoint[axis] = std::clamp(value, 0.0f, 1.0f);
}

void AimLeftRight(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    Aim(w, args, 0, "Aim L/R: %1.4f");
}

void AimUpDown(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    Aim(w, args, 1, "Aim U/D: %1.4f");
}

// One row for each camera setting, so that a single function can report and change them all.
struct ShoulderRow {
    const char* name;
    // A pointer to member names the field without binding it to an object; ShoulderValue applies
    // it to the live tunables on each call.
    float velmora::camera::ShoulderTunables::*value;
    // True for a setting that must stay within 0..1; the offsets are stored as typed and may be
    // negative.
    bool clampUnit;
    // Used as a format with the setting's value as its one argument, so it must hold exactly one
    // floating-point conversion.
    const char* reply;
};
// The position of a row is its identity: the command table refers to rows as Shoulder<0> to
// Shoulder<4>. Inserting or moving a row here without renumbering those would make commands change
// the wrong setting.
const ShoulderRow kShoulderRows[] = {
    {"gow_off_up", &velmora::camera::ShoulderTunables::offUp, false, "GOW Offset Up/Down: %4.2f"},
    {"gow_off_rt", &velmora::camera::ShoulderTunables::offRight, false, "GOW Offset Right/Left: %4.2f"},
    {"gow_shoulder_off_up", &velmora::camera::ShoulderTunables::shoulderOffUp, false,
     "GOW Shoulder Offset Up/Dow: %4.2f"},
    {"gow_shoulder_off_rt", &velmora::camera::ShoulderTunables::shoulderOffRight, false,
     "GOW Shoulder Offset Right/Left: %4.2f"},
    {"gow_angle_percent", &velmora::camera::ShoulderTunables::anglePercent, true, "GOW Angle Percentage: %4.2f"},
};

void ShoulderValue(int row, ChatWnd* w, const char* args) {
    const ShoulderRow& r = kShoulderRows[row];
    // A reference into the live tunables, so the assignment below changes the camera's own value
    // and needs no separate store.
    float& value = velmora::camera::Shoulder().*r.value;
    float typed = 0;
    if (Empty(args))
        Reply(w, r.reply, double(value));
    else if (LeadingFloat(args, &typed))
        value = r.clampUnit ? std::clamp(typed, 0.0f, 1.0f) : typed;
}

// The command table takes plain function pointers, which have no room for a row number. The
// template makes one such function for each row, with the number fixed at compile time.
template <int Row>
void Shoulder(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    ShoulderValue(Row, w, args);
}

void RecoilValues(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    UIMgr* ui = TheUIMgr();
    if (!ui)
        return;
    // Typed in the order recoil, resistance, but SetWeaponRecoil takes the resistances first. "5
    // 3" thus passes 3 as the right resistance and 5 as the right recoil. With fewer than two
    // numbers the command only reports.
    int32_t values[2] = {0, 0};
    // A reference, not a copy, so the reply at the end reads the fields as they stand after the
    // call.
    HudUpkeep& u = ui->upkeep;
    // The right hand's recoil and resistance; the left hand's stay.
    if (ReadInts(args, values, 2) == 2)
        ui->SetWeaponRecoil(values[1], int32_t(u.leftResist), values[0], int32_t(u.leftRecoil));
    Reply(w, "RecoilRight=%.0f, ResistanceRight=%.0f", double(u.rightRecoil), double(u.rightResist));
}

// The camera's debug markers: on for a number above 0 (an empty argument counts as 1).
void DebugCamera(ChatMgr*, ChatWnd*, const char* args, intptr_t) {
    // Negative numbers switch the markers off, unlike in SoundList, where anything but 0 means on.
    // The UI flag and the camera are then set independently, so either one may be absent.
    const bool on = IntArgument(args, 1) > 0;
    if (UIMgr* ui = TheUIMgr())
        ui->debugCamera = on ? 1 : 0;
    // The world's camera, when there is one; none is made for this.
    if (velmora::camera::Facade* camera = velmora::camera::TheFacade())
        camera->SetDebugDraw(on);
}

void TracerSpeed(ChatMgr*, ChatWnd* w, const char* args, intptr_t) {
    float speed = 0;
    // DefaultTracerSpeed returns a reference, so the assignment changes the default itself. Zero
    // and negative speeds are refused and leave the old one, which the reply then shows.
    if (LeadingFloat(args, &speed) && speed > 0)
        DefaultTracerSpeed() = speed;
    Reply(w, "tracerspeed = %.2f", double(DefaultTracerSpeed()));
}

// Each row ties the typed name to the handler table's member and the function to put there. The
// three must agree, as a function paired with the wrong member still compiles: the handlers share
// one signature.
const NamedCommand kTuningCommands[] = {
    {"ipc", &ChatCommandHandlerTable::ipc, Ipc},
    {"cardamper", &ChatCommandHandlerTable::cardamper, CarDamper},
    {"cargravity", &ChatCommandHandlerTable::cargravity, CarGravity},
    {"carmasscenter", &ChatCommandHandlerTable::carmasscenter, CarMassCenter},
    {"carmaxspeed", &ChatCommandHandlerTable::carmaxspeed, CarMaxSpeed},
    {"carparticles", &ChatCommandHandlerTable::carparticles, CarParticles},
    {"carspring", &ChatCommandHandlerTable::carspring, CarSpring},
    {"carsteering", &ChatCommandHandlerTable::carsteering, CarSteering},
    {"carshowpredictor", &ChatCommandHandlerTable::carshowpredictor, CarShowPredictor},
    {"carmousesteer", &ChatCommandHandlerTable::carmousesteer, CarMouseSteer},
    {"showpredictor", &ChatCommandHandlerTable::showpredictor, ShowPredictor},
    {"newpredictor", &ChatCommandHandlerTable::newpredictor, NewPredictor},
    {"precord", &ChatCommandHandlerTable::precord, PRecord},
    {"tracefilter", &ChatCommandHandlerTable::tracefilter, TraceFilter},
    {"physics", &ChatCommandHandlerTable::physics, Physics},
    {"bulletforce", &ChatCommandHandlerTable::bulletforce, BulletForce},
    {"physicstimescale", &ChatCommandHandlerTable::physicstimescale, PhysicsTimeScale},
    {"togglerendermethod", &ChatCommandHandlerTable::togglerendermethod, ToggleRenderMethod},
    {"dbgragdoll", &ChatCommandHandlerTable::dbgragdoll, DebugRagdoll},
    {"vrd", &ChatCommandHandlerTable::vrd, RemoteDebugger},
    {"setcache", &ChatCommandHandlerTable::setcache, SetCache},
    {"setcacheall", &ChatCommandHandlerTable::setcacheall, SetCacheAll},
    {"cachetime", &ChatCommandHandlerTable::cachetime, CacheTime},
    {"gearpitch", &ChatCommandHandlerTable::gearpitch, GearPitch},
    {"soundlist", &ChatCommandHandlerTable::soundlist, SoundList},
    {"occlusionlevel", &ChatCommandHandlerTable::occlusionlevel, OcclusionLevel},
    {"soundocclusion", &ChatCommandHandlerTable::soundocclusion, SoundOcclusion},
    {"soundhw", &ChatCommandHandlerTable::soundhw, SoundHardware},
    {"playsound", &ChatCommandHandlerTable::playsound, PlaySound},
    {"stopsound", &ChatCommandHandlerTable::stopsound, StopSound},
    {"speech", &ChatCommandHandlerTable::speech, Speech},
    {"talk", &ChatCommandHandlerTable::talk, Talk},
    {"stream", &ChatCommandHandlerTable::stream, Stream},
    {"aim_lr", &ChatCommandHandlerTable::aim_lr, AimLeftRight},
    {"aim_ud", &ChatCommandHandlerTable::aim_ud, AimUpDown},
    {"gow_off_up", &ChatCommandHandlerTable::gow_off_up, Shoulder<0>},
    {"gow_off_rt", &ChatCommandHandlerTable::gow_off_rt, Shoulder<1>},
    {"gow_shoulder_off_up", &ChatCommandHandlerTable::gow_shoulder_off_up, Shoulder<2>},
    {"gow_shoulder_off_rt", &ChatCommandHandlerTable::gow_shoulder_off_rt, Shoulder<3>},
    {"gow_angle_percent", &ChatCommandHandlerTable::gow_angle_percent, Shoulder<4>},
    {"recoilvalues", &ChatCommandHandlerTable::recoilvalues, RecoilValues},
    {"tracerspeed", &ChatCommandHandlerTable::tracerspeed, TracerSpeed},
    {"dbgcamera", &ChatCommandHandlerTable::dbgcamera, DebugCamera},
};

}  // namespace

// The rows have static storage, so the returned pointer stays valid for the whole run and the
// caller must not free it. The count follows from the array's size, so a new row needs no number
// changed elsewhere.
const NamedCommand* TuningCommandTable(int* count) {
    *count = int(sizeof kTuningCommands / sizeof kTuningCommands[0]);
    return kTuningCommands;
}

}  // namespace zxcmd

void InstallTuningCommandHandlers() {
    int count = 0;
    const zxcmd::NamedCommand* rows = zxcmd::TuningCommandTable(&count);
    zxcmd::InstallCommandTable(rows, count);
    // The tool's answers are applied once a frame; a link still open at exit is closed (its reader joined).
    Periphery().debugPipeCommands = tuning::ApplyQueued;
    // A static local is initialised once, so installing the handlers again does not register Close
    // a second time. Close can also run with no link open: it then only resets its state and
    // empties the inbox.
    static const bool closeAtExit = std::atexit(tuning::Close) == 0;
    (void)closeAtExit;
}
