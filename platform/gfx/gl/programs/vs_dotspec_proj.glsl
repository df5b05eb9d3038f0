// vs_dotspec_proj: vs_dotspec while the cascaded shadow map is bound: the eye vector moves to set 1 and the four
// cascade coordinates fill sets 4 to 7, the camera-space depth set 0's z.
vec4 vs_main() {
    ZxFrame f = zx_staticFrame();
    vec4 clip = zx_tangentPass(f);
    v_tex[1] = v_tex[4];
    zx_cascades(f.p);
    return clip;
}
