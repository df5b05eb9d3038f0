// vs_water: a terrain water body's mesh (position relative to the body's corner on the surface, the ground height in
// coordinate set 0's first value). The point relative to the camera is the position + c10; the wave coordinates
// anchor the position at the body's corner c9; the depth is the surface height c11.x less the ground.
vec4 vs_main() {
    vec4 p = vec4(a_position.xyz + c[10].xyz, 1.0);
    return zx_waterOutputs(p, a_position.xy, c[11].x - a_tex0.x);
}
