// ps_tree_model0_shadow: the depth in all four channels.
vec4 ps_main() {
    return vec4(v_tex[0].z);
}
