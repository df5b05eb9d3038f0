// vs_envmap: environment-mapped parts (envmap, glassmap). Inputs: position and normal; stage 0 is the environment
// texture read as a sphere map. Our choice: the camera-space reflection r of the eye ray about the camera-space
// normal (c5-c7 rotation), m = 2 x sqrt(r.x^2 + r.y^2 + (r.z + 1)^2), coordinate (r.x / m + 0.5, 0.5 - r.y / m)
// + c16; the base lighting as vs_plain.
vec4 vs_main() {
    vec4 p = vec4(a_position.xyz, 1.0);
    vec4 cp = zx_toCamera(p);
    vec3 n = a_normal;
    vec3 cn = zx_safeNormalize(vec3(dot(c[5].xyz, n), dot(c[6].xyz, n), dot(c[7].xyz, n)));
    vec3 r = reflect(zx_safeNormalize(cp.xyz), cn);
    float m = 2.0 * sqrt(r.x * r.x + r.y * r.y + (r.z + 1.0) * (r.z + 1.0));
    m = max(m, 1e-6);
    vec4 uv = vec4(r.x / m + 0.5 + c[16].x, 0.5 - r.y / m + c[16].y, 0.0, 1.0);
    zx_baseLighting(n, c[9].xyz);
    v_tex[0] = uv;
    v_tex[1] = uv;
    return zx_project(cp);
}
