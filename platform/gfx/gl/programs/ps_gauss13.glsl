// ps_gauss13: thirteen taps of stage 0 at the offsets of c0-c6 (two a register, -6 to 6 texels in order), weighted by
// a Gaussian of 2 texels (c7.x .. c8.y for 6 .. 1 texels on both sides, c8.z at the centre), times c8.w.
vec4 ps_main() {
    float w[7] = float[7](c[7].x, c[7].y, c[7].z, c[7].w, c[8].x, c[8].y, c[8].z);
    vec4 sum = vec4(0.0);
    for (int k = 0; k < 13; ++k) {
        vec4 r = c[k / 2];
        vec2 offset = (k % 2 == 0) ? r.xy : r.zw;
        sum += w[k < 6 ? k : 12 - k] * zx_sample(s0, 0, v_tex[0].xy + offset);
    }
    return sum * c[8].w;
}
