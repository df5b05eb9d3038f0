// ps_ao_normals: view-space normals from depth (stage 0, point-sampled): the pixel's position is (depth + 0.00000125)
// x its far-corner ray (set 1); on each axis the neighbour on the side whose second difference of depth is smaller
// (so edges do not bend the normal) gives the tangent; the normal, facing the eye, comes out as (n + 1) / 2.
// c0 = (du, 0, 2du, 0), c1 = (0, dv, 0, 2dv), c2 = the ray's step one pixel right, c3 one pixel up.
float zx_depth(vec2 uv) {
    return zx_sample(s0, 0, uv).r;
}
vec4 ps_main() {
    vec2 uv = v_tex[0].xy;
    vec3 ray = v_tex[1].xyz;
    float d = zx_depth(uv);
    vec3 p = (d + 0.00000125) * ray;
    float l1 = zx_depth(uv - c[0].xy), l2 = zx_depth(uv - c[0].zw);
    float r1 = zx_depth(uv + c[0].xy), r2 = zx_depth(uv + c[0].zw);
    float u1 = zx_depth(uv - c[1].xy), u2 = zx_depth(uv - c[1].zw);
    float b1 = zx_depth(uv + c[1].xy), b2 = zx_depth(uv + c[1].zw);
    vec3 across = abs(2.0 * r1 - d - r2) < abs(2.0 * l1 - d - l2) ? (r1 + 0.00000125) * (ray + c[2].xyz) - p
                                                                  : p - (l1 + 0.00000125) * (ray - c[2].xyz);
    vec3 up = abs(2.0 * u1 - d - u2) < abs(2.0 * b1 - d - b2) ? (u1 + 0.00000125) * (ray + c[3].xyz) - p
                                                              : p - (b1 + 0.00000125) * (ray - c[3].xyz);
    vec3 n = normalize(cross(across, up));
    return vec4((n + 1.0) * 0.5, 1.0);
}
