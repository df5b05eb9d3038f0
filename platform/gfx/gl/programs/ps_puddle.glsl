// ps_puddle: the additive wet overlay. c0 = (2.0, 0.5, 2.0, wetness x 0.125). Our choice of the terms: the mask is
// the alpha of stage 0 (the material's second texture); f = 1 - saturate(N.E) with E the normalised vector to the
// eye; the reflection strength is c0.y + c0.z x f^c0.x (brighter at grazing angles); the output is the puddle
// texture (stage 1) x diffuse x mask x strength x c0.w, alpha 1.
vec4 ps_main() {
    vec4 mask = zx_sample(s0, 0, v_tex[0].xy);
    vec4 ripple = zx_sample(s1, 1, v_tex[1].xy);
    vec3 n = normalize(v_tex[3].xyz + vec3(0.0, 0.0, 1e-20));
    vec3 e = normalize(v_tex[2].xyz + vec3(0.0, 0.0, 1e-20));
    float f = 1.0 - clamp(dot(n, e), 0.0, 1.0);
    float strength = c[0].y + c[0].z * pow(f, c[0].x);
    return vec4(clamp(ripple.rgb * v_diffuse.rgb * mask.a * strength * c[0].w, 0.0, 1.0), 1.0);
}
