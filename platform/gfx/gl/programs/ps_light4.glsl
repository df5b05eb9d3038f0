// ps_light4: up to four local lights in one pass (zx_fourLights: c0 the material diffuse and alpha, c1 the specular
// colour x strength and exponent, the slots from c4). Our choice of the sum: each light's weight is that of
// ps_light, so two lights here give what two per-light passes add up to. Alpha: texture alpha x c0.w.
vec4 ps_main() {
    vec4 t = zx_sample(s0, 0, v_tex[0].xy);
    vec3 lit = zx_fourLights(zx_norm(v_tex[2].xyz), t.rgb, vec3(1.0));
    return vec4(clamp(lit, 0.0, 1.0), t.a * c[0].w);
}
