// vs_terrain_rain: the rain pass. The eye vector (point to camera) normalised and expressed in the vertex frame of
// axes world x, (0, -n.z, n.y) and n (coordinates 7); the blend weights with their remainder (6); the uv (0) and the
// detail tiling (5).
vec4 vs_main() {
    vec4 p = zx_terrainPoint();
    vec3 n = a_tex2.xyz;
    vec3 e = zx_safeNormalize(-p.xyz);
    v_tex[7] = vec4(e.x, dot(e, vec3(0.0, -n.z, n.y)), dot(e, n), 0.0);
    v_tex[6] = vec4(a_tex1.xyz, 1.0 - (a_tex1.x + a_tex1.y + a_tex1.z));
    v_tex[0] = vec4(a_tex0.xy, 0.0, 1.0);
    v_tex[5] = vec4(64.0 * a_tex0.xy, 0.0, 1.0);
    v_fog = 1.0;
    return zx_terrainClip(p);
}
