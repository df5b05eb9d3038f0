// ps_terrain_near_shadow_2x: ps_terrain_near_2x with the sun shadow s on the direct terms and the detail normal of
// the shadowed programs (x = -8 x the u difference, y = +8 x the v difference).
vec4 ps_main() {
    float flatness = v_tex[4].x, side = v_tex[4].y, blend = v_tex[7].w;
    vec4 w = v_tex[6];
    vec3 detail = zx_detailNormal(s1, v_tex[5].xy, w, -8.0, 8.0);
    vec3 cliffN = zx_cliffNormal(s6, v_tex[1].xy, v_tex[2].xy, side);
    vec3 nearN = vec3(0.5 * (detail.xy + 1.0), 0.5) * flatness + cliffN * (1.0 - flatness);
    vec3 n = zx_terrainNormal(v_tex[3].xyz, mix(nearN, cliffN, blend));
    vec3 light = zx_terrainShadow(s2) * zx_terrainDirect(n) + c[2].rgb;
    vec4 cliff = mix(zx_sample(s5, 5, v_tex[1].xy), zx_sample(s5, 5, v_tex[2].xy), side);
    float splat = dot(zx_sample(s0, 0, v_tex[5].xy), w);
    vec3 nearAlbedo = mix(cliff.rgb, vec3(splat), flatness);
    vec3 farAlbedo = mix(cliff.rgb, zx_sample(s4, 4, v_tex[0].xy).rgb, flatness);
    vec3 colour = light * mix(nearAlbedo, farAlbedo, blend) * v_diffuse.rgb;
    return vec4(clamp(colour, 0.0, 1.0), 1.0);
}
