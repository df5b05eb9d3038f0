// vs_plain: static parts of the base pass (plain, noglow, alpha and glass kinds). Inputs: position, normal, uv0.
vec4 vs_main() {
    vec4 p = vec4(a_position.xyz, 1.0);
    zx_baseLighting(a_normal, c[9].xyz);
    zx_baseTexCoords();
    return zx_project(zx_toCamera(p));
}
