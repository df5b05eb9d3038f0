// ps_box16_count: one minus the mean red of sixteen taps of stage 0 around set 0 (offsets as ps_box16).
vec4 ps_main() {
    float sum = 0.0;
    for (int i = 0; i < 8; ++i)
        sum += zx_sample(s0, 0, v_tex[0].xy + c[i].xy).r + zx_sample(s0, 0, v_tex[0].xy + c[i].zw).r;
    return vec4(1.0 - sum / 16.0);
}
