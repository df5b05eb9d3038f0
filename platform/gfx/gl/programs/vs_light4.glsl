// vs_light4: the four-light passes of static parts (position, normal and (u, v) in model space; the lights are in
// pixel constants).
vec4 vs_main() {
    return zx_lightPass(zx_staticFrame());
}
