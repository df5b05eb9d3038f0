// vs_depth_a: vs_depth for alpha-tested parts: (u, v) + c16 in set 0 for the texture's alpha.
vec4 vs_main() {
    return zx_depthPass(a_position.xyz, a_tex0.xy);
}
