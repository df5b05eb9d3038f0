// ps_lightcustom2: ps_light for custom-coloured materials with a selection map (the material's fourth texture, stage
// 1): its red, green and blue weight custom colours 0, 1 and 2 (c3-c5), the rest keeps the texture (zx_select).
vec4 ps_main() {
    vec4 t = zx_sample(s0, 0, v_tex[0].xy);
    vec3 mask = zx_bound[1] ? texture(s1, v_tex[0].xy).rgb : vec3(0.0);
    float w = zx_lightWeight(v_tex[6].xyz, zx_norm(v_tex[2].xyz), c[0].xyz, c[2].x, c[2].y, c[2].z);
    return vec4(clamp(t.rgb * zx_select(mask, c[3], c[4], c[5]) * c[1].rgb * w, 0.0, 1.0), t.a);
}
