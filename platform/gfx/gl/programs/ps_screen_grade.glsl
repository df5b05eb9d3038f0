// ps_screen_grade: the screen blend of the scene and the glare (both at set 0), sepia and the colour matrix.
vec4 ps_main() {
    vec3 a = zx_sample(s0, 0, v_tex[0].xy).rgb, b = zx_sample(s1, 1, v_tex[0].xy).rgb;
    return vec4(zx_grade(zx_screenBlend(a, b)), c[0].x);
}
