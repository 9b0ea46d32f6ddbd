// Prints the X key code of each keysym name on the command line, one a line (0 when no key
// produces it), so the tests can press exactly one physical key.
#include <X11/Xlib.h>

#include <stdio.h>

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "x-keycode: cannot open display\n");
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        printf("%d\n", XKeysymToKeycode(display, XStringToKeysym(argv[i])));
    }
    XCloseDisplay(display);
    return 0;
}
