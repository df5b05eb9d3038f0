// ps_lut_fade: a fade between two colour tables (stages 1 and 2) or a table and the plain scene:
// m = c0.y x scene + (1 - c0.y) x table2, rgb = c0.x x m + (1 - c0.x) x table1.
vec4 ps_main() {
    vec4 s = zx_sample(s0, 0, v_tex[0].xy);
    vec3 a = texture(s1, s.rgb).rgb, b = texture(s2, s.rgb).rgb;
    vec3 m = c[0].y * s.rgb + (1.0 - c[0].y) * b;
    return vec4(c[0].x * m + (1.0 - c[0].x) * a, s.a);
}
