// vs_terrain_near: near patches of the main pass: the far outputs, the detail tiling, the blend weights with their
// remainder, the eye vector and the distance blend; no fog.
vec4 vs_main() {
    vec4 p = zx_terrainPoint();
    zx_terrainFarOutputs(32.0);
    zx_terrainNearOutputs(p);
    v_fog = 1.0;
    return zx_terrainClip(p);
}
