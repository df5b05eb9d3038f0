// ps_tree_model1_shadow: the leaves' coverage (zx_treeCovered), then the depth in all four channels.
vec4 ps_main() {
    vec2 uv = v_tex[0].xy;
    if (!zx_treeCovered(zx_sample(s0, 0, uv), zx_sample(s1, 1, uv), v_tex[0].w))
        discard;
    return vec4(v_tex[0].z);
}
