// The main menu: its table of entries and its event loop.
#pragma once

// Runs the menu until the quit flag is set and the queue is empty, then calls
// ExitToMenu. Returns only when the exec failed.
void RunMainMenu();
