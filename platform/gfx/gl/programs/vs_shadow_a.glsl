// vs_shadow_a: vs_shadow for alpha-tested casters: (u, v) + c16 in set 0 for the texture's alpha.
vec4 vs_main() {
    return zx_casterPass(a_position.xyz, a_tex0.xy);
}
