// vs_terrain_near_shadow_2x: vs_terrain_near with the eye depth and the four cascades' positions
// (zx_terrainMainOutputs).
vec4 vs_main() {
    vec4 p = zx_terrainPoint();
    zx_terrainMainOutputs(p, true, true);
    v_fog = 1.0;
    return zx_terrainClip(p);
}
