// vs_terrain_far: far patches of the main pass (zx_terrainMainOutputs); fog from the eye distance.
vec4 vs_main() {
    vec4 p = zx_terrainPoint();
    zx_terrainMainOutputs(p, false, false);
    v_fog = zx_terrainFog(p);
    return zx_terrainClip(p);
}
