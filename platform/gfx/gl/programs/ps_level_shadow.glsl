// ps_level_shadow: the lightmap (stage 0 at the lightmap coordinates) darkened by the sun's shadow. The cascade is
// the first whose far split (c12) lies beyond the view depth; beyond the last no shadow falls. Four point samples of
// the shadow map (stage 2) at the tap offsets c8-c11 each count lit when the stored depth lies above the point's
// depth less a small bias; their bilinear blend by the texel fraction (size in c7.xy) gives f = blend^2 x 0.6 + 0.4
// (c7.zw), so full shadow keeps 40 per cent of the light. Alpha is the vertex alpha.
vec4 ps_main() {
    float depth = v_tex[0].z;
    float f = 1.0;
    int cascade = depth < c[12].x ? 0 : depth < c[12].y ? 1 : depth < c[12].z ? 2 : depth < c[12].w ? 3 : -1;
    if (cascade >= 0) {
        vec4 s = cascade == 0 ? v_tex[2] : cascade == 1 ? v_tex[3] : cascade == 2 ? v_tex[4] : v_tex[5];
        float reference = s.z - 0.000442490971;
        float lit[4];
        for (int i = 0; i < 4; ++i)
            lit[i] = zx_sample(s2, 2, s.xy + c[8 + i].xy).r > reference ? 1.0 : 0.0;
        vec2 w = fract(s.xy * c[7].xy);
        float blend = mix(mix(lit[0], lit[1], w.x), mix(lit[2], lit[3], w.x), w.y);
        f = blend * blend * c[7].z + c[7].w;
    }
    return vec4(zx_sample(s0, 0, v_tex[1].xy).rgb * f, v_diffuse.a);
}
