// ps_ao_depthcopy: the depth of stage 0 (red) in red, green and blue.
vec4 ps_main() {
    float d = zx_sample(s0, 0, v_tex[0].xy).r;
    return vec4(d, d, d, 1.0);
}
