// vs_phongboneD: vs_phong for skinned parts whose palette holds dual quaternions: two registers a bone from c24 (the
// rotation q, then the dual part d = 0.5 (t, 0) q). Our choice: the four weighted dual quaternions are summed with
// each one's sign turned to agree with the first (shortest arc), normalised by the rotation's length, and applied as
// p' = p + 2 q.xyz x (q.xyz x p + q.w p) + 2 (q.w d.xyz - d.w q.xyz + q.xyz x d.xyz); normals take the rotation alone.
vec4 vs_main() {
    ivec4 rows = ivec4(a_color0.zyxw * 765.006);  // 3 x the bone number; the bone's pair starts at 24 + 2 x number
    ivec4 base = (rows / 3) * 2 + 24;
    vec4 w = a_tex0;
    vec4 q0 = c[base.x];
    vec4 real = vec4(0.0), dual = vec4(0.0);
    for (int k = 0; k < 4; ++k) {
        vec4 q = c[base[k]], d = c[base[k] + 1];
        float s = dot(q, q0) < 0.0 ? -w[k] : w[k];
        real += s * q;
        dual += s * d;
    }
    float len = length(real);
    if (len > 1e-20) {
        real /= len;
        dual /= len;
    }
    vec3 p = a_position.xyz, n = a_normal;
    vec3 rotated = p + 2.0 * cross(real.xyz, cross(real.xyz, p) + real.w * p);
    vec3 moved = rotated + 2.0 * (real.w * dual.xyz - dual.w * real.xyz + cross(real.xyz, dual.xyz));
    vec3 normal = n + 2.0 * cross(real.xyz, cross(real.xyz, n) + real.w * n);
    return zx_phongPass(ZxFrame(moved, normal, vec3(0.0), vec3(0.0), a_tex1.xy));
}
