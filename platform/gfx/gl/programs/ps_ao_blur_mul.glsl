// ps_ao_blur_mul: the scene (stage 2) times the nine-tap blur of the occlusion (stage 1) along c0.zw; the plain scene
// where nothing was drawn (stage 0 depth 0).
const float kWeights[5] = float[5](0.2993720, 0.2259780, 0.0971920, 0.0238179, 0.0033257);
vec4 ps_main() {
    vec4 scene = zx_sample(s2, 2, v_tex[0].xy);
    if (zx_sample(s0, 0, v_tex[0].xy).r == 0.0)
        return scene;
    vec4 sum = kWeights[0] * zx_sample(s1, 1, v_tex[0].xy);
    for (int k = 1; k <= 4; ++k)
        sum += kWeights[k] * (zx_sample(s1, 1, v_tex[0].xy + float(k) * c[0].zw) +
                              zx_sample(s1, 1, v_tex[0].xy - float(k) * c[0].zw));
    return scene * (sum * 1.0000007);
}
