// vs_tree_billboard_shadow: the billboards in the shadow view: (uv, depth) in v_tex[0], the fade in v_tex[2].x.
vec4 vs_main() {
    vec3 p = a_position.xyz;
    v_tex[0] = vec4(a_tex0.xy, zx_treeDepth(p), 0.0);
    v_tex[2] = vec4(a_color0.a, 0.0, 0.0, 0.0);
    return zx_treeClip(p);
}
