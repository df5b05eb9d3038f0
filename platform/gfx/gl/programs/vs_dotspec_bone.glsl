// vs_dotspec_bone: vs_dotspec for skinned parts: position, normal, tangent and binormal blended over the bones.
vec4 vs_main() {
    return zx_tangentPass(zx_skinnedFrame());
}
