// ps_ao_apply: the scene (stage 1, set 1) darkened by the occlusion (stage 0, set 0).
vec4 ps_main() {
    vec4 scene = zx_sample(s1, 1, v_tex[1].xy);
    return vec4(zx_sample(s0, 0, v_tex[0].xy).rgb * scene.rgb, scene.a);
}
