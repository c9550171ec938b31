// Tables that give key presses and button presses their meaning on a screen.
#pragma once

#include <SDL.h>

#include <array>
#include <cstddef>

template <typename Meaning>
struct ButtonBinding {
  Uint8 button;
  Meaning meaning;
};

template <typename Meaning>
struct KeyBinding {
  SDLKey key;
  Meaning meaning;
};

// What an event means by a screen's two tables. Button numbers count only in
// SDL_JOYBUTTONDOWN events and key codes only in SDL_KEYDOWN events; releases,
// every other event and whatever the tables leave out mean `none`.
template <typename Meaning, std::size_t Buttons, std::size_t Keys>
Meaning MeaningOf(const SDL_Event &event, const std::array<ButtonBinding<Meaning>, Buttons> &buttons,
                  const std::array<KeyBinding<Meaning>, Keys> &keys, Meaning none) {
  if (event.type == SDL_JOYBUTTONDOWN) {
    for (const ButtonBinding<Meaning> &b : buttons)
      if (b.button == event.jbutton.button) return b.meaning;
  } else if (event.type == SDL_KEYDOWN) {
    for (const KeyBinding<Meaning> &k : keys)
      if (k.key == event.key.keysym.sym) return k.meaning;
  }
  return none;
}
