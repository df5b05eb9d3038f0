// vs_depth_bone_a: vs_depth_a for skinned parts ((u, v) in set 1).
vec4 vs_main() {
    return zx_depthPass(zx_skin(vec4(a_position.xyz, 1.0)), a_tex1.xy);
}
