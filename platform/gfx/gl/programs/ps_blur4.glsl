// ps_blur4: four taps of stage 0 at sets 0-3, each weighted by c0; alpha of the first tap.
vec4 ps_main() {
    vec4 t0 = zx_sample(s0, 0, v_tex[0].xy);
    vec3 sum = t0.rgb + zx_sample(s0, 0, v_tex[1].xy).rgb + zx_sample(s0, 0, v_tex[2].xy).rgb +
               zx_sample(s0, 0, v_tex[3].xy).rgb;
    return vec4(clamp(sum * c[0].rgb, 0.0, 1.0), t0.a);
}
