// vs_light: the per-light passes of static parts: the light's vector and the normal in model space (c9 holds the
// light position there).
vec4 vs_main() {
    return zx_lightPass(zx_staticFrame());
}
