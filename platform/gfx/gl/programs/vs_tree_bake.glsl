// vs_tree_bake: the billboard bake: P = the heading rows c7-c9 applied to the position (w 1); clip = c0-c3 . P;
// outputs (uv, occlusion) in v_tex[0] and the turned normal in v_tex[1].
vec4 vs_main() {
    vec4 p0 = vec4(a_position.xyz, 1.0);
    vec4 p = vec4(dot(c[7], p0), dot(c[8], p0), dot(c[9], p0), 1.0);
    v_tex[0] = vec4(a_tex0.xy, a_tex2.y, 0.0);
    v_tex[1] = vec4(zx_treeTurn(a_normal), 0.0);
    return vec4(dot(c[0], p), dot(c[1], p), dot(c[2], p), dot(c[3], p));
}
