// ps_final_fog: the scene fogged by its distance (stage 2 depth times the far-corner vector of set 1), then the screen
// blend with the glare and the grading. Sky (depth 0) is never fogged.
vec4 ps_main() {
    vec3 scene = zx_sample(s0, 0, v_tex[0].xy).rgb, glare = zx_sample(s1, 1, v_tex[0].xy).rgb;
    float d = zx_sample(s2, 2, v_tex[0].xy).r;
    float f = zx_fogShare(length(d * v_tex[1].xyz));
    scene += f * (c[9].rgb - scene);
    return vec4(zx_grade(zx_screenBlend(scene, glare)), c[0].x);
}
