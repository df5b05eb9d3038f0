// ps_terrain_far_shadow_2x: ps_terrain_far with the sun shadow s of the first two cascades on the direct terms
// (zx_terrainShadow).
vec4 ps_main() {
    return zx_terrainFarColour(s4, s5, s6, zx_terrainShadow(s2));
}
