// vs_dotlight_proj: vs_dotlight while the cascaded shadow map is bound, with the cascade coordinates in sets 4 to 7
// and the camera-space depth in set 0's z.
vec4 vs_main() {
    vec4 uv = vec4(a_tex0.xy + c[16].xy, 0.0, 1.0);
    v_tex[0] = uv;
    v_tex[1] = uv;
    v_diffuse = clamp(c[13], 0.0, 1.0);
    v_specular = vec4(clamp(c[17].rgb, 0.0, 1.0), 1.0);
    v_fog = c[14].w;
    zx_cascades(a_position.xyz);
    return zx_project(zx_toCamera(vec4(a_position.xyz, 1.0)));
}
