// vs_terrain_far_shadow: vs_terrain_far with the eye depth (coordinates 4 z) and the first two cascades' positions
// (as vs_terrain_near_shadow_2x); fog from the eye distance.
vec4 vs_main() {
    vec4 p = zx_terrainPoint();
    zx_terrainFarOutputs(1.0);
    v_tex[4].z = dot(p.xyz, c[13].xyz);
    vec4 q0 = vec4(p.xyz + c[24].xyz, 1.0), q1 = vec4(p.xyz + c[29].xyz, 1.0);
    v_specular = vec4(dot(c[20], q0), dot(c[21], q0), dot(c[22], q0), dot(c[23], q0));
    v_tex[2].zw = vec2(dot(c[25], q1), dot(c[26], q1));
    v_tex[1].zw = vec2(dot(c[27], q1), dot(c[28], q1));
    v_fog = zx_terrainFog(p);
    return zx_terrainClip(p);
}
