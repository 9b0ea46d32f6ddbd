/*
 * The least a hot-key client can do, as a yardstick for the module's latency: grabs one key
 * on the root window under every modifier state and blocks on its X connection.
 *
 * Usage: reference-client KEYSYM   (an X keysym name such as "a")
 * Prints "ready" once the grab is in force, then one line per event of that key:
 *   press NS | release NS   NS being the CLOCK_MONOTONIC time in ns right after XNextEvent
 *                           returned it, the clock x-typist replies with
 * Runs until it is killed. Prints "error ..." and ends with status 1 if it cannot grab.
 */
#include <X11/Xlib.h>

#include <stdio.h>
#include <time.h>

static long long monotonicNanoseconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

static int grabFailed = 0;

static int recordError(Display* display, XErrorEvent* error) {
    (void)display;
    (void)error;
    grabFailed = 1;
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: reference-client KEYSYM\n");
        return 2;
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        printf("error cannot open display\n");
        return 1;
    }
    KeyCode keycode = XKeysymToKeycode(display, XStringToKeysym(argv[1]));
    if (keycode == 0) {
        printf("error no key for %s\n", argv[1]);
        return 1;
    }
    XSetErrorHandler(recordError);
    XGrabKey(display, keycode, AnyModifier, DefaultRootWindow(display), True, GrabModeAsync,
             GrabModeAsync);
    XSync(display, False);
    if (grabFailed) {
        printf("error %s is grabbed by another client\n", argv[1]);
        return 1;
    }
    printf("ready\n");

    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        long long arrived = monotonicNanoseconds();
        if (event.type == KeyPress || event.type == KeyRelease)
            printf("%s %lld\n", event.type == KeyPress ? "press" : "release", arrived);
    }
}
