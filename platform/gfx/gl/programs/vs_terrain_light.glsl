// vs_terrain_light: the dynamic-light pass. Coordinates 7 = c9 - the point (the vector to the light), colour the
// morphed colour, 4 the flatness and side weight, 6 the blend weights and remainder, 5 the detail tiling (64 x uv),
// 1 and 2 the cliff projections (16 v, z / 2048) and (16 u, z / 2048), 3 the normal.
vec4 vs_main() {
    vec4 p = zx_terrainPoint();
    vec3 n = a_tex2.xyz;
    v_diffuse = zx_terrainColour();
    v_tex[1] = vec4(16.0 * a_tex0.y, a_position.z / 2048.0, 0.0, 1.0);
    v_tex[2] = vec4(16.0 * a_tex0.x, a_position.z / 2048.0, 0.0, 1.0);
    v_tex[3] = vec4(n, 0.0);
    v_tex[4] = vec4(zx_terrainSlope(n), 0.0, 0.0);
    v_tex[5] = vec4(64.0 * a_tex0.xy, 0.0, 1.0);
    v_tex[6] = vec4(a_tex1.xyz, 1.0 - (a_tex1.x + a_tex1.y + a_tex1.z));
    v_tex[7] = vec4(c[9].xyz - p.xyz, 0.0);
    v_fog = 1.0;
    return zx_terrainClip(p);
}
