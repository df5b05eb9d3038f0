// vs_gloss_bone: vs_gloss for skinned parts (the base lighting over the skinned position and normal; stage 1 reads
// the gloss texture with the same coordinates).
vec4 vs_main() {
    return zx_basePass(zx_skinnedFrame());
}
