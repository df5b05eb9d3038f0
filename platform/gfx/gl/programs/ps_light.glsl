// ps_light: one local light over a part, drawn additively. c0 the light direction, c1 its colour x the material
// diffuse, c2 = (1 / range^2, first and second spot value); the light's weight is zx_lightWeight (attenuation, spot
// cone, N . L). Output: texture x c1 x weight, alpha the texture's (for the alpha-tested kinds).
vec4 ps_main() {
    vec4 t = zx_sample(s0, 0, v_tex[0].xy);
    float w = zx_lightWeight(v_tex[6].xyz, zx_norm(v_tex[2].xyz), c[0].xyz, c[2].x, c[2].y, c[2].z);
    return vec4(clamp(t.rgb * c[1].rgb * w, 0.0, 1.0), t.a);
}
