// ps_water_lava: glowing lava, shared by both program sets: the lava map (stage 6) on the wave coordinates, drifting
// with the water time c5.w, unlit, opaque; without a map the water colour.
vec4 ps_main() {
    vec2 drift = vec2(0.02, 0.013) * c[5].w;
    vec3 lava = zx_bound[6] ? texture(s6, v_tex[1].xy + drift).rgb : c[3].rgb;
    return vec4(lava, 1.0);
}
