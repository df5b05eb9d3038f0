// vs_shadow: shadow-map casters. Set 1's x carries the caster depth: the camera-space position along the shadow
// vector c11, less the near distance c14.x, over the depth range c14.y, saturated; the clip position moves by half a
// texel (w / 2048) in x and y.
vec4 vs_main() {
    return zx_casterPass(a_position.xyz, vec2(0.0));
}
