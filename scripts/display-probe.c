/* Says whether the X display named by DISPLAY accepts a client: exit status 0 when it does. run.sh asks it
 * before it opens quorvet's window, since classic SDL 1.2 falls back to drawing text art in the terminal
 * when the display is set but does not answer. */
#include <X11/Xlib.h>
#include <stdio.h>

int main(void) {
  Display *display = XOpenDisplay(NULL);
  if (display == NULL) return 1;
  XCloseDisplay(display);
  return 0;
}
