// ps_level_light: the light's share at the pixel. c0 the spot direction, c1 the colour, c2 (1 / range^2, a, b):
// the attenuation saturate(1 - d^2 / range^2); the cone k^2 (3 - 2k) with k = saturate((cos - b) / (a - b)), a and
// b the inner and outer cosines (a point light's -4 and -5 make k 1 at every angle); colour 0.5 x both x the light's.
vec4 ps_main() {
    vec3 l = v_tex[0].xyz;
    float d2 = dot(l, l);
    float attenuation = clamp(1.0 - d2 * c[2].x, 0.0, 1.0);
    float cosine = dot(-l * inversesqrt(max(d2, 1e-20)), c[0].xyz);
    float k = clamp((cosine - c[2].z) / max(c[2].y - c[2].z, 1e-6), 0.0, 1.0);
    return vec4(0.5 * attenuation * zx_smooth(k) * c[1].rgb, 1.0);
}
