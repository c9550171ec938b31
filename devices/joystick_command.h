// JoystickCommand: sends an integer command to the device behind an open
// joystick (on the handheld: the backlight and the battery LED). The
// handheld's own SDL port has this call; elsewhere the program brings its own.
#pragma once

#include <SDL.h>

// The handheld's port declares it in its headers; without such a declaration
// the program declares it, with the same C linkage as the port's library.
#if !defined(QUORVET_SDL_DECLARES_JOYSTICKCOMMAND)
extern "C" int JoystickCommand(SDL_Joystick *joystick, int command);
#endif
