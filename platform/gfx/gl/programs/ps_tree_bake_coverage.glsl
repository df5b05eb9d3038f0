// ps_tree_bake_coverage: white where the stage-0 alpha is at least 0.4; dropped elsewhere.
vec4 ps_main() {
    if (zx_sample(s0, 0, v_tex[0].xy).a < 0.4)
        discard;
    return vec4(1.0);
}
