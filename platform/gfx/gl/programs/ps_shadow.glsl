// ps_shadow: shadow-map casters write the caster depth of set 1 into every channel.
vec4 ps_main() {
    return vec4(v_tex[1].x);
}
