// ps_lut: the scene (stage 0) through the colour table of stage 1 (a volume indexed by red, green, blue).
vec4 ps_main() {
    vec4 c0 = zx_sample(s0, 0, v_tex[0].xy);
    return vec4(texture(s1, c0.rgb).rgb, c0.a);
}
