// ps_level_normal: the normal colour, with 100 / (clip w + 100) as the depth code in alpha.
vec4 ps_main() {
    return vec4(v_diffuse.rgb, 100.0 / (v_tex[0].x + 100.0));
}
