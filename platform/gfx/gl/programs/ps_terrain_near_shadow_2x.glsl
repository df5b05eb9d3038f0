// ps_terrain_near_shadow_2x: ps_terrain_near_2x with the sun shadow s of the first two cascades on the direct terms
// (zx_terrainShadow) and the detail normal of the shadowed programs (x = -8 x the u difference, y = +8 x the v
// difference).
vec4 ps_main() {
    return zx_terrainNearColour(s0, s1, s4, s5, s6, vec2(-8.0, 8.0), zx_terrainShadow(s2));
}
