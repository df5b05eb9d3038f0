// vs_dotspec3: the tangent-space pass of the dot-specular-3 types. Their stage 0 is the height and glow map (the
// material's fourth texture), so every stage reads the same (u, v) + c16; the outputs are those of vs_dotspec.
vec4 vs_main() {
    return zx_tangentPass(zx_staticFrame());
}
