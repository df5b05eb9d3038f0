// vs_tree_model1_shadow: the second model pass in the shadow view: placed with flutter; (uv, depth, leaf value) in
// v_tex[0].
vec4 vs_main() {
    vec3 p = zx_treePlace(true);
    v_tex[0] = vec4(a_tex0.xy, zx_treeDepth(p), a_tex2.x);
    return zx_treeClip(p);
}
