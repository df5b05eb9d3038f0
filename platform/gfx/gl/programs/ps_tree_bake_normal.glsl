// ps_tree_bake_normal: the normalised normal n as (0.5 - 0.5 n.x, 0.5 + 0.5 n.z, 0.5 - 0.5 n.y); dropped where the
// stage-0 alpha is below 0.4.
vec4 ps_main() {
    if (zx_sample(s0, 0, v_tex[0].xy).a < 0.4)
        discard;
    vec3 n = zx_norm(v_tex[1].xyz);
    return vec4(0.5 - 0.5 * n.x, 0.5 + 0.5 * n.z, 0.5 - 0.5 * n.y, 1.0);
}
