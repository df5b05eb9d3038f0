// vs_depth: the depth pass. Set 1's x carries the linear depth dot(camera-space position, c11), c11 being
// (0, 0, -1 / far, 0).
vec4 vs_main() {
    return zx_depthPass(a_position.xyz, vec2(0.0));
}
