// A second hot-key client for the end-to-end tests: grabs one key under every modifier state
// on the root window, says whether the server granted the grab, and prints the key's events.
#include <X11/Xlib.h>

#include <stdio.h>

static int grabRefused = 0;

static int recordError(Display* display, XErrorEvent* error) {
    (void)display;
    grabRefused = error->error_code == BadAccess;
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: x-key-grabber KEYSYM-NAME\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "x-key-grabber: cannot open display\n");
        return 1;
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    const KeyCode keycode = XKeysymToKeycode(display, XStringToKeysym(argv[1]));
    if (keycode == 0) {
        fprintf(stderr, "x-key-grabber: no key produces %s\n", argv[1]);
        return 1;
    }
    XSetErrorHandler(recordError);
    XGrabKey(display, keycode, AnyModifier, DefaultRootWindow(display), False, GrabModeAsync,
             GrabModeAsync);
    // The server answers a refused grab asynchronously: the round trip makes it arrive now.
    XSync(display, False);
    printf(grabRefused ? "refused\n" : "grabbed\n");

    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == KeyPress || event.type == KeyRelease) {
            printf("%s %s\n", event.type == KeyPress ? "press" : "release", argv[1]);
        }
    }
}
