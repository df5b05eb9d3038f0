// Signs: their start-up wiring.
#pragma once

void RegisterSignWiring();
