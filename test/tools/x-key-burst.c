// Sends key events through XTest in one write, so the server has handled all of them before
// any other client's request: "+38" presses X key 38, "-38" lets it go. A "wait" among them
// sends what comes before it (without waiting for the server), prints "sent" and waits for a
// line on standard input before it sends the rest: so a test can make the server busy with
// this client's events, then call the module, then have this client type more.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "x-key-burst: cannot open display\n");
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "wait") == 0) {
            XFlush(display);
            printf("sent\n");
            fflush(stdout);
            char line[16];
            if (fgets(line, sizeof line, stdin) == NULL) {
                return 3;
            }
            continue;
        }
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
