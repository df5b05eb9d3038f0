// The auction manager wired into the world (created with it, so its house information is asked on entering) and
// into the network dispatch (its throttle receives the auction range).
#include "app/economy_wiring.h"

#include "game/entities/entity_links.h"
#include "ui/economy/auction_mgr.h"

void RegisterEconomyHooks() {
    WorldUiLinks& ui = WorldUiLink();
    ui.ensureAuctionMgr = [] { AuctionMgr::Instance(); };
    ui.releaseAuctionMgr = [] {
        if (AuctionMgr::Exists())
            delete AuctionMgr::Instance();
    };
}

IRequestTracker* AuctionTracker() {
    AuctionMgr* mgr = AuctionMgr::Instance();
    return mgr ? mgr->Tracker() : nullptr;
}
