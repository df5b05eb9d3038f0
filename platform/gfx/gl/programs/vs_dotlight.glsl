// vs_dotlight: the dot-light kind (DOT3 stages: the normal map dotted with the diffuse colour, then times the colour
// texture and the texture factor). Diffuse = c13, the light direction packed into 0..1; specular = saturate(c17);
// both coordinate sets (u, v) + c16; fog c14.w.
vec4 vs_main() {
    vec4 uv = vec4(a_tex0.xy + c[16].xy, 0.0, 1.0);
    v_tex[0] = uv;
    v_tex[1] = uv;
    v_diffuse = clamp(c[13], 0.0, 1.0);
    v_specular = vec4(clamp(c[17].rgb, 0.0, 1.0), 1.0);
    v_fog = c[14].w;
    return zx_project(zx_toCamera(vec4(a_position.xyz, 1.0)));
}
