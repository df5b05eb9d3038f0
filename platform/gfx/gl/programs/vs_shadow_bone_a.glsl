// vs_shadow_bone_a: vs_shadow_a for skinned casters ((u, v) in set 1).
vec4 vs_main() {
    return zx_casterPass(zx_skin(vec4(a_position.xyz, 1.0)), a_tex1.xy);
}
