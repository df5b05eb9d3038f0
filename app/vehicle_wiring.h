// Fills the vehicle actors' tables at start-up: their creation for the loader, the pool of their input changes, the
// relayed vehicle state, and what the vehicles ask of the shell.
#pragma once

void RegisterVehicleHooks();
