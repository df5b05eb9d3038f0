// vs_unlit: unlit parts and the white debug item. Input: position only.
// Our choice of the open terms: diffuse = saturate(c12) (the self-illumination, or the ambient floor the queue put
// there); specular = saturate(c14 + c17) (c14 is black for these items, c17 the additive colour); texture
// coordinates (0, 0) + c16; fog c14.w.
vec4 vs_main() {
    vec4 p = vec4(a_position.xyz, 1.0);
    v_diffuse = clamp(c[12], 0.0, 1.0);
    v_specular = vec4(clamp(c[14].rgb + c[17].rgb, 0.0, 1.0), 1.0);
    v_tex[0] = vec4(c[16].xy, 0.0, 1.0);
    v_fog = c[14].w;
    return zx_project(zx_toCamera(p));
}
