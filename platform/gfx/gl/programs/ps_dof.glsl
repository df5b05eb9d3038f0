// ps_dof: the blurred image (stage 1) mixed over the sharp one (stage 2) by the distance from the focus: z = stored
// depth (stage 0) x 8000, c0 = (focus distance, full-focus range, no-focus range, largest weight). Sky stays sharp; a
// no-focus range at or below the full-focus range makes the blur a step.
vec4 ps_main() {
    float d = zx_sample(s0, 0, v_tex[0].xy).r;
    float z = d * 8000.0;
    float off = max(abs(z - c[0].x) - c[0].y, 0.0);
    float span = c[0].z - c[0].y;
    float b = c[0].w * (span > 0.0 ? clamp(off / span, 0.0, 1.0) : (off > 0.0 ? 1.0 : 0.0));
    if (d == 0.0)
        b = 0.0;
    vec3 blurred = zx_sample(s1, 1, v_tex[0].xy).rgb, sharp = zx_sample(s2, 2, v_tex[0].xy).rgb;
    return vec4(b * blurred + (1.0 - b) * sharp, 1.0);
}
