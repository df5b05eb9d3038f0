// vs_plain_bone: vs_plain for skinned parts: position and normal blended over the vertex's four bones (rows from
// c24), (u, v) from coordinate set 1.
vec4 vs_main() {
    return zx_basePass(zx_skinnedFrame());
}
