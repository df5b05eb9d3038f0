// ps_water_sludge: an opaque surface: the sludge map (stage 6) drifting slowly over the wave coordinates, tinted by the
// water colour and lit by the sun factors, with the sun's highlight on the wave normal.
vec4 ps_main() {
    vec3 n = zx_waterNormal(s3, s4, s5);
    vec2 drift = vec2(0.01, 0.007) * c[5].w;
    vec3 sludge = zx_sample(s6, 6, v_tex[1].xy + drift).rgb * c[3].rgb * c[1].rgb;
    return vec4(clamp(sludge + zx_waterSpecular(n, zx_waterEye()), 0.0, 1.0), 1.0);
}
