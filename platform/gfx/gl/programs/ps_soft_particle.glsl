// ps_soft_particle: texture (stage 0) x colour, its alpha scaled by how far the scene (linear depth on stage 1, red)
// lies behind the particle: saturate((scene - particle) x c0.x), with c0.x = far / softness in world units. A scene
// depth at or below c0.y (near / far) is sky or nothing drawn, where the particle stays whole. c1.xy = (0.5 + 0.5 /
// width, 0.5 - 0.5 / height) maps clip space to the screen texture's texel centres.
vec4 ps_main() {
    vec4 t = zx_sample(s0, 0, v_tex[0].xy);
    vec2 ndc = v_tex[1].xy / v_tex[1].z;
    vec2 screen = vec2(ndc.x * 0.5 + c[1].x, -ndc.y * 0.5 + c[1].y);
    float scene = zx_sample(s1, 1, screen).r;
    float fade = scene <= c[0].y ? 1.0 : clamp((scene - v_tex[2].x) * c[0].x, 0.0, 1.0);
    return vec4(t.rgb * v_diffuse.rgb, t.a * v_diffuse.a * fade);
}
