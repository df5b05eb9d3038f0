// Fills the asset cache's tables with the shell's answers and the shell's tables with the asset cache's steps.
#pragma once

void RegisterAssetHooks();
