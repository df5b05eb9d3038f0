// ps_final_fog_map: as ps_final_fog, with the scene and the glare first darkened by the canopy map (stage 3, read at
// the pixel's top-down position over 16384 units) where something was drawn.
vec4 ps_main() {
    vec3 scene = zx_sample(s0, 0, v_tex[0].xy).rgb, glare = zx_sample(s1, 1, v_tex[0].xy).rgb;
    float d = zx_sample(s2, 2, v_tex[0].xy).r;
    vec3 p = d * v_tex[1].xyz;
    if (d > 0.0) {
        vec3 m = zx_sample(s3, 3, clamp(p.xy / 16384.0 + 0.5, 0.0, 1.0)).rgb;
        scene *= m;
        glare *= m;
    }
    float f = zx_fogShare(length(p));
    scene += f * (c[9].rgb - scene);
    return vec4(zx_grade(zx_screenBlend(scene, glare)), c[0].x);
}
