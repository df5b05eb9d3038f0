// ps_screen: the screen blend of stage 0 (set 0) and stage 1 (set 1); alpha c0.x.
vec4 ps_main() {
    vec3 a = zx_sample(s0, 0, v_tex[0].xy).rgb, b = zx_sample(s1, 1, v_tex[1].xy).rgb;
    return vec4(zx_screenBlend(a, b), c[0].x);
}
