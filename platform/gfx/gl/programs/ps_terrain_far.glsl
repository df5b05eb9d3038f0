// ps_terrain_far: the far-scale cliff normal pulled toward flat (0.5, 0.5, 1) by the flatness, overlaid on the vertex
// normal; light = fill + sun + ambient (c2); albedo = the cliff texture mixed with "detailfar" by the flatness;
// output = light x albedo x vertex colour, alpha 1 (zx_terrainFarColour).
vec4 ps_main() {
    return zx_terrainFarColour(s4, s5, s6, 1.0);
}
