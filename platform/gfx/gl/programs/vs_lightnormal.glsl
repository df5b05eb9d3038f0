// vs_lightnormal: the four-light passes with a tangent-space normal map (bump format: the tangent frame per vertex).
vec4 vs_main() {
    return zx_lightPass(zx_staticFrame());
}
