// The shell's wiring of the actors' overhead display (fonts, skin pictures and colours, options, county titles) and
// of the chat's balloons over the speaker.
#pragma once

void RegisterOverheadHooks();
