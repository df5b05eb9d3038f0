// vs_terrain_far: far patches of the main pass (see zx_terrainFarOutputs); fog from the eye distance.
vec4 vs_main() {
    vec4 p = zx_terrainPoint();
    zx_terrainFarOutputs(1.0);
    v_fog = zx_terrainFog(p);
    return zx_terrainClip(p);
}
