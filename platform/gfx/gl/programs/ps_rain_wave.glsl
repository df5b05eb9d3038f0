// ps_rain_wave: one step of the rain-ripple waves. A texel holds height + 0.5 in its first channel and velocity + 0.5
// in its second. c0 = (200, 0.033, 0.05, 0.995), c1-c4 the offsets of the four neighbours. With H and V the texel's
// stored values and L the sum of the neighbours' heights minus 4H: a = c0.x x L + c0.z x (0.5 - H),
// v' = (V - 0.5) + c0.y x a, h' = (H - 0.5) + c0.y x v'; out (h' + 0.5, c0.w x v' + 0.5, a + 0.5, 1).
vec4 ps_main() {
    vec2 uv = v_tex[0].xy;
    vec4 t = texture(s0, uv);
    float h = t.r, v = t.g;
    float l = texture(s0, uv + c[1].xy).r + texture(s0, uv + c[2].xy).r + texture(s0, uv + c[3].xy).r +
              texture(s0, uv + c[4].xy).r - 4.0 * h;
    float a = c[0].x * l + c[0].z * (0.5 - h);
    float vn = (v - 0.5) + c[0].y * a;
    float hn = (h - 0.5) + c[0].y * vn;
    return vec4(hn + 0.5, c[0].w * vn + 0.5, a + 0.5, 1.0);
}
