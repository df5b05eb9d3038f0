// The local player's standing in its group, for windows that offer leader-only actions (the instance reset).
// Main thread only.
#pragma once

// Raw group relation of the local player: 0 none, 1 absent member, 2 member, 3 team leader, 4 raid leader; raidActive
// is true while the raid window holds the group (a team leader of a raid team then reads 3 with raidActive set).
struct GroupStanding {
    int relation = 0;
    bool raidActive = false;
};

GroupStanding LocalGroupStanding();

// Called after the local player's group relation is written (a member's status changed); one listener, null clears.
void SetGroupStandingListener(void (*listener)());
