// vs_dotspecrefl_bone: vs_dotspecrefl for skinned parts; the skinned frame is already in world space, so it is
// passed as it is.
vec4 vs_main() {
    ZxFrame f = zx_skinnedFrame();
    vec4 clip = zx_tangentPass(f);
    v_tex[5] = vec4(f.t, 0.0);
    v_tex[6] = vec4(f.b, 0.0);
    v_tex[7] = vec4(f.n, 0.0);
    return clip;
}
