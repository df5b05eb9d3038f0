// ps_screen_scaled: the screen blend of stage 0 (set 0) and stage 1 (set 1) scaled by c0.
vec4 ps_main() {
    vec4 a = zx_sample(s0, 0, v_tex[0].xy), b = zx_sample(s1, 1, v_tex[1].xy) * c[0];
    return a + b - a * b;
}
