// What the entity files share and nobody else includes.
#pragma once

struct V3DLEVEL;

// The physics engine was initialised by the world (and not shut down since).
bool PhysicsRunning();
void SetPhysicsRunning(bool running);

// The counted references of interior levels held by portal objects.
void AddLevelReference(V3DLEVEL* level);
// True when that was the last reference.
bool DropLevelReference(V3DLEVEL* level);
