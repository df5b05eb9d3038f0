// ps_tree_billboard_shadow: dropped when stage 0 alpha x fade < 0.328125; else (depth, depth, depth, 1).
vec4 ps_main() {
    if (zx_sample(s0, 0, v_tex[0].xy).a * v_tex[2].x < 0.328125)
        discard;
    return vec4(vec3(v_tex[0].z), 1.0);
}
