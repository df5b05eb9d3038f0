// vs_water_placed: a captured water surface, placed by its render-relative rows c12-c14. The wave coordinates follow
// the mesh's own (x, y), so they stay on the surface as it moves; no ground is known below it: the depth is taken as
// deep.
vec4 vs_main() {
    return zx_waterOutputs(zx_waterPlaced(), a_position.xy, 1.0e6);
}
