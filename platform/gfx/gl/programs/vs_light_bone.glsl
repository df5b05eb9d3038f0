// vs_light_bone: the per-light passes of skinned parts; position and normal in world space relative to the render
// origin, where c9 holds the skinned items' light position.
vec4 vs_main() {
    return zx_lightPass(zx_skinnedFrame());
}
