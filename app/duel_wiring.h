// The duel manager and the blood-sports score windows wired into the program.
#pragma once

struct ActionHandlers;

// Fills the duel and score windows' links, commands, factories and the duel messages' handler. At start-up.
void RegisterDuelWiring();
// The duel manager's step of the frame (nothing before the first duel message or command).
void TickDuels();
// "Blood Sports Scoreboard" toggles the scoreboard.
void AddDuelActionHandlers(ActionHandlers& handlers);
