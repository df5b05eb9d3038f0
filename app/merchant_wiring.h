// Fills the merchant and vault windows' entries at start-up: both windows in their factory slots, the item messages'
// calls into them, the requests' merchant checks, the vault objects' opener, the player's watched attributes, the
// pack's sell and vault calls, the row menus (kinds 5 and 7), the "vaultsize" command and the world questions the
// windows ask.
#pragma once

void RegisterMerchantWiring();
