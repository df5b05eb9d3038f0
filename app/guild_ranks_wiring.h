// The guild window and the guild vault page wired into the program: the UI manager's guild window slot, the guild
// commands' and the game messages' way to open it, and the vault window's guild tab.
#pragma once

void RegisterGuildRanksWiring();
// The vault window's guild tab follows a change of the player's guild.
void UpdateVaultGuildTab();
