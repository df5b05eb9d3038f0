// vs_tree_billboard: the billboards' camera-relative builder vertices through c0-c3; the facing frame and the sun in
// it (zx_treeBillboardLight); the vertex alpha (the cross-fade) in v_tex[2].x; fog 1.
vec4 vs_main() {
    vec3 p = a_position.xyz;
    zx_treeBillboardLight(p);
    v_tex[2] = vec4(a_color0.a, 0.0, 0.0, 0.0);
    v_fog = 1.0;
    return zx_treeClip(p);
}
