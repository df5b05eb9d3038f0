// vs_gloss: the gloss types. The base lighting; stage 1 reads the second texture with the same coordinates, and the
// gloss pixel programs weight it by the specular output.
vec4 vs_main() {
    vec4 p = vec4(a_position.xyz, 1.0);
    zx_baseLighting(a_normal, c[9].xyz);
    zx_baseTexCoords();
    return zx_project(zx_toCamera(p));
}
