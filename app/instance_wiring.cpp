// The instance manager window and the placed trees start-up wiring.
#include "app/instance_wiring.h"

#include "environment/v3d_terrain.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/world/asset_hooks.h"
#include "game/world/zone_data_links.h"
#include "ui/request_senders.h"
#include "ui/social/instance_mgr_wnd.h"
#include "ui/social/placed_trees.h"
#include "ui/social/team_standing.h"
#include "ui/ui_shell.h"
#include "ui/ui_windows.h"

namespace {

// Fills the tables through which the interface, the zone data and the entity code reach the
// instance manager window and the placed trees. Registration only stores functions; they run
// later, when a table's entry is called. The tree entries therefore look up the world, terrain or
// tree manager at call time and cope with there being none. A window whose build fails is deleted
// here, and the factory answers null.
GameWindow* MakeInstanceMgrWnd(const UiWindowRequest& request) {
    auto* w = new InstanceMgrWnd;
    if (!InstanceMgrWnd::Build(w, request.placement, UiShellCall::Desktop())) {
        delete w;
        return nullptr;
    }
    return w;
}

// Asks Exists() first, so that updating, resetting or shutting down never reaches Instance() when
// there is no manager; callers must accept null.
PlacedTreeMgr* PlacedTrees() {
    return PlacedTreeMgr::Exists() ? PlacedTreeMgr::Instance() : nullptr;
}

}  // namespace

void RegisterInstanceWiring() {
    UiWindows().SetFactory(UiWin::kInstanceManager, MakeInstanceMgrWnd);
    InstanceMgrWnd::Links().sendReset = SendResetInstance;
    // A change of the player's standing in a team or raid shows or hides the reset button.
    SetGroupStandingListener(RefreshInstanceResetButton);
}

void RegisterPlacedTreesWiring() {
    PlacedTreeLinks& links = PlacedTreeMgr::Links();
    links.scene = []() -> V3DSCENE* {
        GameWorld* world = TheGameWorld();
        return world ? world->scene : nullptr;
    };
    // The terrain accessor may itself be unset, so it is tested before the call; -1 stands for no
    // terrain.
    links.terrainKind = []() -> int32_t {
        V3DTERRAIN* terrain = EntityShell().terrain ? EntityShell().terrain() : nullptr;
        return terrain ? terrain->kind : -1;
    };
    ZoneDataLinksTable().addPlacedTree = [](const char* species, double x, double y, double z, float orientation) {
        if (PlacedTreeMgr* trees = PlacedTreeMgr::Instance())
            trees->AddTree(species, x, y, z, orientation);
    };
    // Only the first two coordinates count; the height is ignored.
    EntityShell().updatePlacedTrees = [](const double position[3]) {
        PlacedTreeMgr* trees = PlacedTrees();
        if (trees && trees->HasTrees())
            trees->Update(PlacedTreeMgr::kHalfSize, PlacedTreeMgr::kMoveThreshold, position[0], position[1]);
    };
    EntityShell().resetPlacedTrees = [] {
        if (PlacedTreeMgr* trees = PlacedTrees())
            trees->Reset();
    };
    // The loader's shutdown: the placements go; the next world's placement file makes them again.
    AssetOwnerHooks().deleteStaticTrees = [] { delete PlacedTrees(); };
}
