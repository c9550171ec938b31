// The global resource slots the screens share.
#include "kit/kit.h"

SDL_Surface *g_screen = nullptr;
TTF_Font *g_font = nullptr;
SDL_Surface *g_image = nullptr;
SDL_Surface *g_zoomed = nullptr;
Mix_Music *g_music = nullptr;
Mix_Chunk *g_sound = nullptr;
SDL_Joystick *g_joystick = nullptr;
