// ps_ssao2: the "New" occlusion: three rotated directions (stage 1 holds sin and cos of the rotation, tiled by
// c0.yz) sampled at two radii on both sides; c0 = (far / 100, tiling u, tiling v, h / w), c1 = (near radius, far
// radius, near range, far range), c2.x = 1 / min(w, h). A stored 0 counts as 1. Output 1 - occlusion.
const vec2 kDir[3] = vec2[3](vec2(0.224691, 0.135802), vec2(0.0074074, -0.491358), vec2(0.654321, -0.367901));
const float kFactor[3] = float[3](1.92984, 1.74185, 1.32138);
const float kWeight[3] = float[3](0.158065, 0.175437, 0.131467);

float zx_depthAt(vec2 uv) {
    float d = zx_sample(s0, 0, uv).r;
    return (d == 0.0 ? 1.0 : d) * c[0].x;
}

float zx_radiusShare(vec2 uv, float z, vec2 rot, float r, float range) {
    float total = 0.0350308;
    for (int i = 0; i < 3; ++i) {
        vec2 d = vec2((rot.y * kDir[i].x + rot.x * kDir[i].y) * c[0].w, -rot.x * kDir[i].x + rot.y * kDir[i].y);
        float dp = z - zx_depthAt(uv + d * r), dm = z - zx_depthAt(uv - d * r);
        float hp = clamp(dp / (kFactor[i] * r) + 0.5, 0.0, 1.0), hm = clamp(dm / (kFactor[i] * r) + 0.5, 0.0, 1.0);
        float wp = clamp((range - dp) / range, 0.0, 1.0), wm = clamp((range - dm) / range, 0.0, 1.0);
        float mp = wm * (0.5 - hm) + 0.5, mm = wp * (0.5 - hp) + 0.5;
        total += kWeight[i] * (wp * hp + (1.0 - wp) * mp + wm * hm + (1.0 - wm) * mm);
    }
    return clamp(2.0 * (total - 0.5), 0.0, 1.0);
}

vec4 ps_main() {
    vec2 uv = v_tex[0].xy;
    float z = zx_depthAt(uv);
    float r1 = max(c[2].x, min(c[1].x / z, 0.07)), r2 = max(c[2].x, min(c[1].y / z, 0.07));
    vec2 rot = zx_sample(s1, 1, uv * c[0].yz).rg;
    float o = clamp(zx_radiusShare(uv, z, rot, r1, c[1].z) + zx_radiusShare(uv, z, rot, r2, c[1].w), 0.0, 1.0);
    return vec4(1.0 - o, 1.0 - o, 1.0 - o, 1.0);
}
