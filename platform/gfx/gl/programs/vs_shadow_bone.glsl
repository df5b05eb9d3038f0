// vs_shadow_bone: vs_shadow for skinned casters (weights in set 0).
vec4 vs_main() {
    return zx_casterPass(zx_skin(vec4(a_position.xyz, 1.0)), vec2(0.0));
}
