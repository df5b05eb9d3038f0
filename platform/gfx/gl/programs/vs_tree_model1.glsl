// vs_tree_model1: the trees' second model pass (leaves), placed with flutter. N = the turned normal; wrap =
// saturate(0.6 N.L + 0.4); V = normalize(-P); back = 1.66 saturate(V.-L); spec = saturate(N.normalize(V + L))^10.
// Outputs (uv, occlusion, leaf value) in v_tex[0], (wrap, back, spec) in v_tex[1], V in v_tex[2], N in v_tex[3].
vec4 vs_main() {
    vec3 p = zx_treePlace(true);
    vec3 n = zx_treeTurn(a_normal);
    vec3 light = c[5].xyz;
    float wrap = clamp(0.6 * dot(n, light) + 0.4, 0.0, 1.0);
    vec3 v = zx_safeNormalize(-p);
    float back = 1.66 * clamp(dot(v, -light), 0.0, 1.0);
    float spec = pow(clamp(dot(n, zx_safeNormalize(v + light)), 0.0, 1.0), 10.0);
    v_tex[0] = vec4(a_tex0.xy, a_tex2.y, a_tex2.x);
    v_tex[1] = vec4(wrap, back, spec, 0.0);
    v_tex[2] = vec4(v, 0.0);
    v_tex[3] = vec4(n, 0.0);
    v_fog = 1.0;
    return zx_treeClip(p);
}
