// ps_lightnormal: ps_light4 with the normal from the tangent-space normal map (stage 0) and the colour texture on
// stage 1; opaque output.
vec4 ps_main() {
    vec3 n = zx_frameNormal(texture(s0, v_tex[0].xy));
    vec4 t = zx_sample(s1, 1, v_tex[0].xy);
    return vec4(clamp(zx_fourLights(n, t.rgb, vec3(1.0)), 0.0, 1.0), 1.0);
}
