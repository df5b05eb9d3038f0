// ps_rain_normal: the rain-ripple normal map. c0.x the slope scale (8), c1 and c2 the offsets of the texels to the
// left and above. h, hl and hu their heights; n = normalise(-c0.x (h - hl), -c0.x (h - hu), 1); out ((n + 1) / 2, 1).
vec4 ps_main() {
    vec2 uv = v_tex[0].xy;
    float h = texture(s0, uv).r;
    float hl = texture(s0, uv - c[1].xy).r;
    float hu = texture(s0, uv - c[2].xy).r;
    vec3 n = normalize(vec3(-c[0].x * (h - hl), -c[0].x * (h - hu), 1.0));
    return vec4((n + 1.0) * 0.5, 1.0);
}
