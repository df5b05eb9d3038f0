// vs_dotspec3_bone: vs_dotspec3 for skinned parts.
vec4 vs_main() {
    return zx_tangentPass(zx_skinnedFrame());
}
