// The areas' owners in the shell: the zone data's travel zones become the area-volume manager's, the world resets and
// the asset cache deletes that manager, and an interior's scene object loads its level map into the world.
#pragma once

void RegisterAreaHooks();
