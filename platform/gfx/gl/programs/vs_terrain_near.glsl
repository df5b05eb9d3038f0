// vs_terrain_near: near patches of the main pass (zx_terrainMainOutputs); no fog.
vec4 vs_main() {
    vec4 p = zx_terrainPoint();
    zx_terrainMainOutputs(p, true, false);
    v_fog = 1.0;
    return zx_terrainClip(p);
}
