// The debug pipe as the tuning tool's transport.
#pragma once

void RegisterDebugPipeWiring();
