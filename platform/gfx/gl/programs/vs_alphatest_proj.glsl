// vs_alphatest_proj: the alpha-tested parts while the cascaded shadow map is bound; the same outputs as
// vs_plain_proj (the alpha test is the kind's, on the texture alpha the pixel program passes on).
vec4 vs_main() {
    return zx_plainProjPass();
}
