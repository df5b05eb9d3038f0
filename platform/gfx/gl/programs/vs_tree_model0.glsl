// vs_tree_model0: the trees' first model pass (bark and solid parts). Placed by zx_treePlace without flutter; the
// sun (c5) in the part's tangent frame (T = turned tangent, B = (T x N) x -sign) goes to v_tex[1], the turned normal
// to v_tex[2], (uv, occlusion, leaf value) to v_tex[0]; fog 1.
vec4 vs_main() {
    vec3 p = zx_treePlace(false);
    vec3 n = zx_treeTurn(a_normal);
    vec3 t = zx_treeTurn(a_tex3.xyz);
    vec3 b = cross(t, n) * -a_tex2.z;
    vec3 light = c[5].xyz;
    v_tex[0] = vec4(a_tex0.xy, a_tex2.y, a_tex2.x);
    v_tex[1] = vec4(dot(t, light), dot(b, light), dot(n, light), 0.0);
    v_tex[2] = vec4(n, 0.0);
    v_fog = 1.0;
    return zx_treeClip(p);
}
