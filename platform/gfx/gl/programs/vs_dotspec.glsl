// vs_dotspec: the tangent-space base pass of the dot-bump and dot-specular types (static bump format: (u, v), then
// the tangent and binormal in coordinate sets 1 and 2).
vec4 vs_main() {
    return zx_tangentPass(zx_staticFrame());
}
