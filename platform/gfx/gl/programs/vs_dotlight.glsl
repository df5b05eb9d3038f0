// vs_dotlight: the dot-light kind (DOT3 stages: the normal map dotted with the diffuse colour, then times the colour
// texture and the texture factor). Diffuse = c13, the light direction packed into 0..1; specular = saturate(c17);
// both coordinate sets (u, v) + c16; fog c14.w.
vec4 vs_main() {
    return zx_dotlightPass();
}
