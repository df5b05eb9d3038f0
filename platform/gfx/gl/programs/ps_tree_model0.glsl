// ps_tree_model0: the bark: n = 2 x stage 1 - 1; d = saturate(n . the normalised tangent-space sun); colour = stage 0 x
// (c0 x d + c1) x occlusion; alpha 1.
vec4 ps_main() {
    vec2 uv = v_tex[0].xy;
    vec3 n = 2.0 * zx_sample(s1, 1, uv).rgb - 1.0;
    float d = clamp(dot(n, zx_norm(v_tex[1].xyz)), 0.0, 1.0);
    vec3 colour = zx_sample(s0, 0, uv).rgb * (c[0].rgb * d + c[1].rgb) * v_tex[0].z;
    return vec4(colour, 1.0);
}
