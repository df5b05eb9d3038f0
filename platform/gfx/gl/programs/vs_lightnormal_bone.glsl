// vs_lightnormal_bone: vs_lightnormal for skinned parts.
vec4 vs_main() {
    return zx_lightPass(zx_skinnedFrame());
}
