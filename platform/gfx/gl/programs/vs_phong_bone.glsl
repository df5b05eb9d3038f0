// vs_phong_bone: vs_phong for skinned parts.
vec4 vs_main() {
    return zx_phongPass(zx_skinnedFrame());
}
