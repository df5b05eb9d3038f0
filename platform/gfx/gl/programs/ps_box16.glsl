// ps_box16: the average of sixteen taps of stage 0 around set 0, the offsets two to a register in c0-c7.
vec4 ps_main() {
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 8; ++i)
        sum += zx_sample(s0, 0, v_tex[0].xy + c[i].xy) + zx_sample(s0, 0, v_tex[0].xy + c[i].zw);
    return sum * 0.0625;
}
