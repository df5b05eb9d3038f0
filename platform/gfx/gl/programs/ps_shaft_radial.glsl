// ps_shaft_radial: sixteen samples of stage 0 on the line toward the sun (two per coordinate set, xy then zw), weights
// 16/16 .. 1/16 in order, a quarter of the sum.
vec4 ps_main() {
    vec4 sum = vec4(0.0);
    for (int j = 0; j < 8; ++j) {
        sum += float(16 - 2 * j) / 16.0 * zx_sample(s0, 0, v_tex[j].xy);
        sum += float(15 - 2 * j) / 16.0 * zx_sample(s0, 0, v_tex[j].zw);
    }
    return 0.25 * sum;
}
