// vs_instanced: one copy of a node's part per instance. Stream 1 carries each instance's world matrix as four rows
// (coordinates 1-4, row-major, translation in the fourth column). c1-c4 the projection, c5-c8 the camera's view,
// c9 the sun direction, c10 the fill (view direction x -0.2), c11 the half vector, c12-c17 the base block.
vec4 vs_main() {
    vec4 p = vec4(a_position.xyz, 1.0);
    vec4 world = vec4(dot(a_tex1, p), dot(a_tex2, p), dot(a_tex3, p), 1.0);
    vec3 n = zx_safeNormalize(vec3(dot(a_tex1.xyz, a_normal), dot(a_tex2.xyz, a_normal), dot(a_tex3.xyz, a_normal)));
    zx_baseLighting(n, c[9].xyz);
    zx_baseTexCoords();
    return zx_project(zx_toCamera(world));
}
