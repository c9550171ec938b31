// The cursor list of the main menu and the controls screen: a title, one entry
// a line and a ">" before the selected one, moved and chosen by a screen's
// key and button tables, and its event loop.
#pragma once

#include <SDL.h>

#include <array>
#include <cstddef>

#include "kit/kit.h"

struct ListEntry {
  const char *text;
  Sint16 y;
  void (*run)();  // nullptr: the entry that leaves the list ("Quit")
};

enum class ListAction {
  None,
  Up,             // the cursor one up; from the first entry to the last
  Down,           // the cursor one down; from the last entry to the first
  Choose,         // runs the selected entry at once, or leaves on the leaving entry
  ChooseIfLeave,  // leaves when the leaving entry is selected, else nothing
  Leave,          // leaves the list
};

// The buttons of every cursor list: the joystick moves the cursor, X chooses;
// START and the other buttons do nothing.
constexpr std::array<ButtonBinding<ListAction>, 3> kListButtons = {{
    {kButtonUp, ListAction::Up},
    {kButtonDown, ListAction::Down},
    {kButtonX, ListAction::Choose},
}};

// The list with the cursor on entry `cursor` (from 1), drawn and flipped.
template <std::size_t N>
void DrawCursorList(const char *title, const std::array<ListEntry, N> &entries, Uint8 cursor) {
  ClearScreen();
  DrawText(g_screen, title, 0, 0, 0, 0, 0);
  for (const ListEntry &entry : entries) DrawText(g_screen, entry.text, 20, entry.y, 0, 0, 0);
  DrawText(g_screen, ">", 10, entries[cursor - 1].y, 0, 0, 0);
  SDL_Flip(g_screen);
}

// Shows the list from its first entry and handles input until it is left:
// draw and flip, take events until the queue is empty, and at the empty poll
// return if an input left the list, else draw again. A chosen entry runs from
// inside the event handling; what was queued meanwhile is handled after it,
// and events queued behind a leaving input still count. The list ends without
// a last redraw.
template <std::size_t N, std::size_t Buttons, std::size_t Keys>
void RunCursorList(const char *title, const std::array<ListEntry, N> &entries,
                   const std::array<ButtonBinding<ListAction>, Buttons> &buttons,
                   const std::array<KeyBinding<ListAction>, Keys> &keys) {
  Uint8 cursor = 1;
  bool leave = false;
  SDL_Event event;
  for (;;) {
    DrawCursorList(title, entries, cursor);
    while (SDL_PollEvent(&event)) {
      const ListEntry &selected = entries[cursor - 1];
      switch (MeaningOf(event, buttons, keys, ListAction::None)) {
        case ListAction::Up:
          cursor = cursor == 1 ? entries.size() : cursor - 1;
          break;
        case ListAction::Down:
          cursor = cursor == entries.size() ? 1 : cursor + 1;
          break;
        case ListAction::Choose:
          if (selected.run != nullptr)
            selected.run();
          else
            leave = true;
          break;
        case ListAction::ChooseIfLeave:
          if (selected.run == nullptr) leave = true;
          break;
        case ListAction::Leave:
          leave = true;
          break;
        case ListAction::None:
          break;
      }
    }
    if (leave) return;
  }
}
