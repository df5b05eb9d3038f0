// ps_dotbump: the tangent-space base lighting (zx_tangentLight) of the normal map on stage 0 over the colour
// texture on stage 1; without a specular map the highlight has weight 1.
vec4 ps_main() {
    return zx_dotColour(s0, s1, vec3(1.0), false);
}
