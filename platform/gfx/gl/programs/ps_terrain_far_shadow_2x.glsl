// ps_terrain_far_shadow_2x: ps_terrain_far with the sun shadow s on the direct terms (zx_terrainShadow).
vec4 ps_main() {
    float flatness = v_tex[4].x, side = v_tex[4].y;
    vec3 cliffN = mix(zx_cliffNormal(s6, v_tex[1].xy, v_tex[2].xy, side), vec3(0.5, 0.5, 1.0), flatness);
    vec3 n = zx_terrainNormal(v_tex[3].xyz, cliffN);
    vec3 light = zx_terrainShadow(s2) * zx_terrainDirect(n) + c[2].rgb;
    vec3 albedo = mix(zx_cliffAlbedo(s5, v_tex[1].xy, v_tex[2].xy, side), zx_sample(s4, 4, v_tex[0].xy).rgb, flatness);
    return vec4(light * albedo * v_diffuse.rgb, 1.0);
}
