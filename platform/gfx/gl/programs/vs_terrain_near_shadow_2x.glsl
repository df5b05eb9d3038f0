// vs_terrain_near_shadow_2x: vs_terrain_near with the eye depth (the relative position . c13, in coordinates 4 z)
// and the first two cascades' positions (relative position + c24 through c20-c23 in the specular output, + c29
// through c25-c28 in coordinates 2 zw and 1 zw).
vec4 vs_main() {
    vec4 p = zx_terrainPoint();
    zx_terrainFarOutputs(32.0);
    zx_terrainNearOutputs(p);
    v_tex[4].z = dot(p.xyz, c[13].xyz);
    vec4 q0 = vec4(p.xyz + c[24].xyz, 1.0), q1 = vec4(p.xyz + c[29].xyz, 1.0);
    v_specular = vec4(dot(c[20], q0), dot(c[21], q0), dot(c[22], q0), dot(c[23], q0));
    v_tex[2].zw = vec2(dot(c[25], q1), dot(c[26], q1));
    v_tex[1].zw = vec2(dot(c[27], q1), dot(c[28], q1));
    v_fog = 1.0;
    return zx_terrainClip(p);
}
