// vs_terrain_far_shadow: vs_terrain_far with the eye depth and the four cascades' positions (zx_terrainMainOutputs).
vec4 vs_main() {
    vec4 p = zx_terrainPoint();
    zx_terrainMainOutputs(p, false, true);
    v_fog = zx_terrainFog(p);
    return zx_terrainClip(p);
}
