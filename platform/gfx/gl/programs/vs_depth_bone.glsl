// vs_depth_bone: vs_depth for skinned parts (weights in set 0).
vec4 vs_main() {
    return zx_depthPass(zx_skin(vec4(a_position.xyz, 1.0)), vec2(0.0));
}
