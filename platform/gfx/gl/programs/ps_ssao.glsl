// ps_ssao: the "Original" occlusion from depth (stage 0) and a noise direction (stage 1, tiled by c0.yz); c0.x = far
// / 100 scales the stored depth. 1 = not occluded; sky (depth 0) gives 1.
const float kScale[16] = float[16](0.00663953, 0.00763546, 0.00878078, 0.0100979, 0.0116126, 0.0133545, 0.0153576,
                                   0.0176613, 0.0203105, 0.023357, 0.0268606, 0.0308897, 0.0355231, 0.0408516,
                                   0.0469793, 0.0540262);
const vec3 kCorner[8] = vec3[8](vec3(-1, -1, -1), vec3(-1, -1, 1), vec3(-1, 1, -1), vec3(-1, 1, 1), vec3(1, -1, -1),
                                vec3(1, -1, 1), vec3(1, 1, -1), vec3(1, 1, 1));
vec4 ps_main() {
    vec2 uv = v_tex[0].xy;
    float stored = zx_sample(s0, 0, uv).r;
    if (stored == 0.0)
        return vec4(1.0);
    vec3 n = normalize(2.0 * zx_sample(s1, 1, uv * c[0].yz).rgb - 1.0);
    float z = stored * c[0].x;
    float s = 0.0;
    for (int i = 0; i < 16; ++i) {
        vec3 k = kScale[i] * kCorner[i % 8];
        vec3 r = k - 2.0 * dot(k, n) * n;
        float zs = zx_sample(s0, 0, uv + r.xy).r * c[0].x;
        float ze = z * (1.0 + 2.0 * r.z);
        float score = ze >= zs ? 0.0 : 1.0;
        float t = zs != 0.0 ? clamp((z - zs) / zs, 0.0, 1.0) : 1.0;
        s += (1.0 - t) * score + t * 0.5;
    }
    s *= 0.0625;
    float a = clamp(1.2 * (s * s + s), 0.0, 1.0);
    return vec4(a, a, a, 1.0);
}
