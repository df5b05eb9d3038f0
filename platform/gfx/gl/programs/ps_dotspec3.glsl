// ps_dotspec3: stage 0 the height and glow map (the material's fourth texture), stage 1 the colour, stage 2 the
// normal map, stage 3 the specular map. Our choice: parallax by the height (stage 0 alpha) x c5.x + c5.y
// (0.06, -0.03), then the tangent-space lighting, plus the glow (stage 0 colour) x the pulse c6.
vec4 ps_main() {
    return zx_dotspec3Colour(s0, s1, s2, s3, false);
}
