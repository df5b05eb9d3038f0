// vs_light4_bone: vs_light4 for skinned parts.
vec4 vs_main() {
    return zx_lightPass(zx_skinnedFrame());
}
