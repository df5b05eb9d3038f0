// Start-up: hands the engine the scene manager, the queries of the first scene and the terrain managers.
#pragma once

void InstallPhysicsScenes();
