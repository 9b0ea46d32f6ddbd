// Changes the keyboard mapping COUNT times, faster than any layout switcher could, so that every
// client of the server receives COUNT MappingNotify events: the keysym of one key that carries
// none switches between two function keys, and the key is left empty again at the end.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <stdio.h>
#include <stdlib.h>

// Requests between two flushes: enough to keep the server busy, few enough for its input buffer.
enum { BATCH = 256 };

static int emptyKeycode(Display* display) {
    int minimum = 0;
    int maximum = 0;
    XDisplayKeycodes(display, &minimum, &maximum);
    int perKeycode = 0;
    KeySym* map =
        XGetKeyboardMapping(display, minimum, maximum - minimum + 1, &perKeycode);
    int found = 0;
    for (int keycode = maximum; keycode >= minimum && found == 0; --keycode) {
        int empty = 1;
        for (int level = 0; level < perKeycode; ++level) {
            empty = empty && map[(keycode - minimum) * perKeycode + level] == NoSymbol;
        }
        found = empty ? keycode : 0;
    }
    XFree(map);
    return found;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: x-keymap-churn COUNT\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "x-keymap-churn: cannot open display\n");
        return 1;
    }
    const int keycode = emptyKeycode(display);
    if (keycode == 0) {
        fprintf(stderr, "x-keymap-churn: every key carries a keysym\n");
        return 1;
    }
    const long count = strtol(argv[1], NULL, 10);
    for (long change = 0; change < count; ++change) {
        KeySym keysym = change % 2 == 0 ? XK_F20 : XK_F21;
        XChangeKeyboardMapping(display, keycode, 1, &keysym, 1);
        if (change % BATCH == BATCH - 1) {
            XSync(display, False);
        }
    }
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(display, keycode, 1, &none, 1);
    XSync(display, False);
    printf("changed %ld\n", count + 1);
    XCloseDisplay(display);
    return 0;
}
