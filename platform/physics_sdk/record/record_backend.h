// The recording backend of the physics-runtime stand-in: every call becomes a log line, creations can be refused on
// demand, and tests script the contact reports a scene delivers at its next fetch.
#pragma once

#include <string>
#include <vector>

#include "platform/physics_sdk/controller.h"
#include "platform/physics_sdk/fluid.h"
#include "platform/physics_sdk/physics_sdk.h"

namespace nx::record {

// Empties the log, clears refusals and queued contacts, sets the hardware version back to 0. Main thread only.
void Reset();
const std::vector<std::string>& Log();
void ClearLog();
// Log lines that start with one of the prefixes (all lines when none given).
std::vector<std::string> LogTexts(const std::vector<std::string>& prefixes = {});
// The next `count` calls of a creation ("CreatePhysicsSDK", "GetCookingLib", "createScene", "createActor",
// "createMaterial", "createHeightField", "createConvexMesh", "createTriangleMesh", "createClothMesh",
// "createSoftBodyMesh", "createCloth", "createSoftBody", "createFluid", "createEmitter") answer
// null; -1 refuses until cleared with 0. A refusal is reported to the SDK's output stream.
void RefuseCalls(const std::string& method, int count);
// What getHWVersion answers from the next SDK on.
void SetHardwareVersion(uint32_t version);
// The pair is handed to the scene's contact report, with these events, at the scene's next fetch.
void QueueContact(Scene* scene, const ContactPair& pair, uint32_t events);
// A shape of a given type that belongs to no actor, for scripted contacts.
Shape* MakeLooseShape(Actor& owner, ShapeType type);
// What the scene's queries answer from now on: every ray reports these hits (those within its distance and groups,
// in the given order); every sweep reports this hit (none when null); every overlap test answers `overlap`.
void ScriptRaycastHits(Scene* scene, const std::vector<RaycastHit>& hits);
void ScriptSweepHit(Scene* scene, const SweepQueryHit* hit);
void ScriptOverlap(Scene* scene, bool overlap);
// What the wheel shape answers from now on: standing on `other` with the contact, or touching nothing (other null).
// Wheel shapes of this backend log their setters and never move.
void ScriptWheelContact(Shape* wheel, Shape* other, const WheelContactData& contact);

// At the scene's next fetch the fluid (of this backend) writes these particles and deleted ids into its write data.
void ScriptFluidStep(Fluid* fluid, const std::vector<ParticleRecord>& particles, const std::vector<uint32_t>& deleted);

// Controllers of this backend log their calls and move by the whole displacement. The next move of `controller`
// answers `flags` and hands the scripted hits (their controller field filled in) to its report, shape hits first;
// without a script a move answers 0 and meets nothing.
void ScriptControllerMove(Controller* controller, uint32_t flags, const std::vector<ControllerShapeHit>& shapeHits,
                          const std::vector<ControllersHit>& controllerHits = {});
// Appends a line to the log (for this backend's other files).
void AppendLog(const std::string& line);

// The backend table's entries.
PhysicsSDK* CreateSdk(uint32_t version, UserAllocator* allocator, UserOutputStream* output, const SdkDesc& desc);
void ReleaseSdk(PhysicsSDK* sdk);
CookingInterface* GetCooking(uint32_t version);

}  // namespace nx::record
