// The auction manager wired into the world and the network dispatch.
#pragma once

class IRequestTracker;

// The world's construction makes sure the manager exists, its destruction deletes it.
void RegisterEconomyHooks();
// The auction range's request tracker (3020-3039): the manager's, created on first use (null without memory).
IRequestTracker* AuctionTracker();
