// vs_tree_model0_shadow: the first model pass in the shadow view: placed without flutter; (uv, depth) in v_tex[0].
vec4 vs_main() {
    vec3 p = zx_treePlace(false);
    v_tex[0] = vec4(a_tex0.xy, zx_treeDepth(p), 0.0);
    return zx_treeClip(p);
}
