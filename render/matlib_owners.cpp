// The owner tables of material libraries, filled by the owners at start-up.
#include "render/matlib_owners.h"

#include "render/owner_table.h"

namespace {

// Zero-initialised, so until an owner installs its table every entry reads as null. The getters
// still return a valid reference, which means a caller tests the entry it needs, not the table,
// before calling through it.
V3DPARTICLEOWNER g_particles{};
V3DCOLLECTIONOWNER g_collections{};
V3DFLASHOWNER g_flash{};
V3DVIDEOOWNER g_video{};
V3DBROWSEROWNER g_browser{};

using owner_table::Install;

}  // namespace

void V3D_SetParticleOwner(const V3DPARTICLEOWNER* owner) {
    Install(g_particles, owner);
}
void V3D_SetCollectionOwner(const V3DCOLLECTIONOWNER* owner) {
    Install(g_collections, owner);
}
void V3D_SetFlashOwner(const V3DFLASHOWNER* owner) {
    Install(g_flash, owner);
}
void V3D_SetVideoOwner(const V3DVIDEOOWNER* owner) {
    Install(g_video, owner);
}
void V3D_SetBrowserOwner(const V3DBROWSEROWNER* owner) {
    Install(g_browser, owner);
}
// The reference is to the table object itself, so one kept across a later install or uninstall
// reads the new entries.
const V3DPARTICLEOWNER& V3D_ParticleOwner() {
    return g_particles;
}
const V3DCOLLECTIONOWNER& V3D_CollectionOwner() {
    return g_collections;
}
const V3DFLASHOWNER& V3D_FlashOwner() {
    return g_flash;
}
const V3DVIDEOOWNER& V3D_VideoOwner() {
    return g_video;
}
const V3DBROWSEROWNER& V3D_BrowserOwner() {
    return g_browser;
}
