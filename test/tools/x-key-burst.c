// Sends key events through XTest in one write, so the server has handled all of them before
// any other client's request: "+38" presses X key 38, "-38" lets it go.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "x-key-burst: cannot open display\n");
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        const Bool press = argv[i][0] == '+';
        if (!press && argv[i][0] != '-') {
            fprintf(stderr, "x-key-burst: '%s' is neither +keycode nor -keycode\n", argv[i]);
            return 2;
        }
        XTestFakeKeyEvent(display, (unsigned int)atoi(argv[i] + 1), press, CurrentTime);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
