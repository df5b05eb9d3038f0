// vs_toon_bone: vs_toon for skinned parts ((u, v) from coordinate set 1).
vec4 vs_main() {
    return zx_toonPass(zx_skinnedFrame());
}
