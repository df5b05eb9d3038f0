// ps_clutter_impostor: stage 0 (the atlas) times the vertex colour; a picture's background carries alpha 20, so
// only texels whose alpha byte is greater than 20 are kept (the alpha test the fixed path would do).
vec4 ps_main() {
    vec4 t = zx_sample(s0, 0, v_tex[0].xy) * v_diffuse;
    if (floor(t.a * 255.0 + 0.5) <= 20.0)
        discard;
    return t;
}
