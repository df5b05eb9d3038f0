// ps_heightfield_fluid: the screen copy (stage 0) looked up where the point lies on screen, moved by the normal's
// tilt (c1.x x 0.78125), tinted towards (0.8, 0.9, 1) and then towards the sky cube (stage 2) by the fresnel term
// F = saturate(0.0204 + 0.9796 x (1 - V.n)^5), plus F x the sun's glint max(r . c4, 0)^8 in the colour c5, r being
// the view vector mirrored about the normal.
const vec4 kFresnel = vec4(1.0, 0.9796, 0.0204, 0.78125);
const vec4 kTint = vec4(0.8, 0.9, 1.0, 1.0);
vec4 ps_main() {
    vec3 n = zx_norm(v_tex[2].xyz);
    vec3 v = zx_norm(v_tex[1].xyz);
    vec2 u = v_tex[0].xy / v_tex[0].w + n.yx * c[1].x * kFresnel.w;
    vec4 below = zx_sample(s0, 0, u);
    float vn = dot(v, n);
    float f = clamp(kFresnel.z + kFresnel.y * pow(max(1.0 - vn, 0.0), 5.0), 0.0, 1.0);
    vec4 tinted = below + f * (kTint - below);
    vec4 colour = tinted + f * (vec4(zx_waterSky(n), 1.0) - tinted);
    vec3 r = 2.0 * vn * n - v;
    float glint = pow(max(dot(r, c[4].xyz), 0.0), 8.0);
    return colour + f * c[5] * glint;
}
