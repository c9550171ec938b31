// The wait for a key or button that ends a screen; a quit key ends the program.
#include <cstdio>
#include <cstdlib>

#include "kit/kit.h"

void WaitForKey() {
  bool pressed = false;
  SDL_Event event;
  for (;;) {
    if (SDL_PollEvent(&event) == 0) {
      if (pressed) return;
      continue;
    }
    if (event.type == SDL_KEYDOWN) {
      if (IsQuitKey(event.key.keysym.sym)) {
        ExitToMenu();
        // The exec failed and everything the slots held is gone: the caller
        // must not draw again, so end here as the menu does, with status 0.
        std::exit(0);
      }
      pressed = true;
    } else if (event.type == SDL_JOYBUTTONDOWN) {
      pressed = true;
    }
  }
}
