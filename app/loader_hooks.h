// The background loader's entries of the shell's tables: its thread, per-frame completion, counters and reset.
#pragma once

// After RegisterAssetHooks: the loader thread starts before the asset cache's start-up load.
void RegisterLoaderShellHooks();
