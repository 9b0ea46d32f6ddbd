// A second hot-key client for the end-to-end tests: grabs one key on the root window, under
// every modifier state or under the modifiers named after it (shift, control), says
// whether the server granted the grab, and prints the key's events.
#include <X11/Xlib.h>

#include <stdio.h>
#include <string.h>

static int grabRefused = 0;

static int recordError(Display* display, XErrorEvent* error) {
    (void)display;
    grabRefused = error->error_code == BadAccess;
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: x-key-grabber KEYSYM-NAME [shift|control]...\n");
        return 2;
    }
    static const struct {
        const char* name;
        unsigned int mask;
    } modifierNames[] = {{"shift", ShiftMask}, {"control", ControlMask}};
    unsigned int modifiers = argc == 2 ? AnyModifier : 0;
    for (int arg = 2; arg < argc; ++arg) {
        unsigned int mask = 0;
        for (size_t index = 0; index < sizeof modifierNames / sizeof modifierNames[0]; ++index) {
            if (strcmp(argv[arg], modifierNames[index].name) == 0) {
                mask = modifierNames[index].mask;
            }
        }
        if (mask == 0) {
            fprintf(stderr, "x-key-grabber: no modifier %s\n", argv[arg]);
            return 2;
        }
        modifiers |= mask;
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
    XGrabKey(display, keycode, modifiers, DefaultRootWindow(display), False, GrabModeAsync,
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
