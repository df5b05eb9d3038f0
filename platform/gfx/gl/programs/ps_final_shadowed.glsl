// ps_final_shadowed: the final composite with the cascaded shadow map resolved on screen. d = stored depth (stage 2),
// p = d x the far-corner vector (set 1), dist = d x far (c8.w); c10 the four split distances, c11 (1 / shadow map
// width, 1 / height, strength, 0.4), c12 + 4i the rows of cascade i's matrix (eye-relative positions to shadow
// coordinates and depth); stage 3 the canopy map, stage 4 the shadow map (depth in red).
const vec2 kDisc[28] = vec2[28](vec2(0.0, 0.0), vec2(-0.471442, 0.867417), vec2(0.950401, 0.277201),
    vec2(-0.341163, 0.182236), vec2(-0.779092, -0.44542), vec2(0.416586, -0.806773), vec2(-0.16458, -0.109996),
    vec2(0.206435, 0.970726), vec2(0.518764, -0.453969), vec2(0.728637, -0.027399), vec2(-0.27909, -0.893269),
    vec2(0.114498, -0.973203), vec2(-0.726008, 0.630549), vec2(0.212817, -0.188554), vec2(0.412263, 0.171512),
    vec2(-0.148248, 0.979633), vec2(-0.621979, -0.768835), vec2(0.268312, 0.538478), vec2(-0.758021, 0.217861),
    vec2(0.073475, -0.554726), vec2(-0.272002, 0.515921), vec2(-0.952234, -0.078234), vec2(-0.001001, 0.271255),
    vec2(0.943513, -0.289188), vec2(-0.374618, -0.460896), vec2(0.6464, 0.436244), vec2(-0.52582, -0.127704),
    vec2(0.595566, 0.784995));
const float kRadius[4] = float[4](2.25, 1.6875, 1.125, 0.5625);

vec4 ps_main() {
    vec3 scene = zx_sample(s0, 0, v_tex[0].xy).rgb, glare = zx_sample(s1, 1, v_tex[0].xy).rgb;
    float d = zx_sample(s2, 2, v_tex[0].xy).r;
    vec3 p = d * v_tex[1].xyz;
    float dist = d * c[8].w;
    int cascade = dist < c[10].x ? 0 : dist < c[10].y ? 1 : dist < c[10].z ? 2 : dist < c[10].w ? 3 : -1;
    vec2 uv = vec2(-1.0);
    float z = 0.0, scale = 0.0;
    if (cascade >= 0) {
        vec4 q = vec4(p, 1.0);
        uv = vec2(dot(c[12 + 4 * cascade], q), dot(c[13 + 4 * cascade], q));
        z = dot(c[14 + 4 * cascade], q);
        scale = kRadius[cascade];
    }
    float lit = 0.0;
    for (int i = 0; i < 28; ++i) {
        float e = (z - 0.0001) - zx_sample(s4, 4, uv + kDisc[i] * scale * c[11].xy).r;
        lit += e < 0.0 ? 1.0 : 1.0 - clamp(500.0 * e, 0.0, 1.0);
    }
    float a = lit / 28.0;
    float v = a * a * c[11].z + c[11].w;
    // The shadow fades out toward the last split; without a positive last split nothing is shaded.
    float shade = c[10].w > 0.0 ? 1.0 - (1.0 - v) * (1.0 - dist / c[10].w) : 1.0;
    vec3 s = min(zx_sample(s3, 3, clamp(p.xy / 16384.0 + 0.5, 0.0, 1.0)).rgb, vec3(shade));
    float f = zx_fogShare(sqrt(dot(p, p) + 1.0));
    if (d > 0.0) {
        scene = scene * s * (1.0 - f) + c[9].rgb * f;
        glare *= s;
    } else {
        scene = scene * (1.0 - f) + c[9].rgb * f;
    }
    return vec4(zx_grade(zx_screenBlend(scene, glare)), c[0].x);
}
