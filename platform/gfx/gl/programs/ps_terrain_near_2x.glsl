// ps_terrain_near_2x: near patches. The detail normal from the splatted heights of "detailnormal" (x = -10 x the u
// difference, y = -10 x the v difference, encoded about 0.5) weighted by the flatness, the cliff normal by the rest,
// overlaid on the vertex normal; the far part uses the cliff normal at the far scale. Albedo: near = the splatted
// "detail" mixed with the cliff by the flatness, far = as ps_terrain_far, mixed by the distance blend (coordinates
// 7 w). A sun highlight follows the vertex colour: saturate(n . h)^80 x sun x detail x cliff alpha x the near weight.
vec4 ps_main() {
    float flatness = v_tex[4].x, side = v_tex[4].y, blend = v_tex[7].w;
    vec4 w = v_tex[6];
    vec3 detail = zx_detailNormal(s1, v_tex[5].xy, w, -10.0, -10.0);
    vec3 cliffN = zx_cliffNormal(s6, v_tex[1].xy, v_tex[2].xy, side);
    vec3 nearN = vec3(0.5 * (detail.xy + 1.0), 0.5) * flatness + cliffN * (1.0 - flatness);
    vec3 encoded = mix(nearN, cliffN, blend);
    vec3 n = zx_terrainNormal(v_tex[3].xyz, encoded);
    vec3 light = zx_terrainDirect(n) + c[2].rgb;
    vec4 cliff = mix(zx_sample(s5, 5, v_tex[1].xy), zx_sample(s5, 5, v_tex[2].xy), side);
    float splat = dot(zx_sample(s0, 0, v_tex[5].xy), w);
    vec3 nearAlbedo = mix(cliff.rgb, vec3(splat), flatness);
    vec3 farAlbedo = mix(cliff.rgb, zx_sample(s4, 4, v_tex[0].xy).rgb, flatness);
    vec3 colour = light * mix(nearAlbedo, farAlbedo, blend) * v_diffuse.rgb;
    vec3 h = zx_norm(zx_norm(v_tex[7].xyz) + c[5].xyz);
    colour += pow(clamp(dot(n, h), 0.0, 1.0), 80.0) * c[3].rgb * splat * cliff.a * (1.0 - blend);
    return vec4(clamp(colour, 0.0, 1.0), 1.0);
}
