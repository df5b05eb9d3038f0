// ps_terrain_near_2x: near patches (zx_terrainNearColour), the detail normal x = -10 x the u difference, y = -10 x
// the v difference.
vec4 ps_main() {
    return zx_terrainNearColour(s0, s1, s4, s5, s6, vec2(-10.0, -10.0), 1.0);
}
