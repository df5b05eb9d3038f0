// The Auction House window wired into the shell: its factory, the auctioneer of a used auction house object, the
// window's world questions and the auction key.
#pragma once

struct ActionHandlers;

void RegisterAuctionWiring();
void AddAuctionActionHandlers(ActionHandlers& handlers);
