/*
 * Types keys through XTest on command and reports when it did, for latency figures.
 *
 * Reads lines from standard input:
 *   press KEYSYM | release KEYSYM   one event; replies with the CLOCK_MONOTONIC time in ns
 *                                   taken right before it was sent
 *   burst KEYSYM COUNT              COUNT presses and releases at once; replies with the
 *                                   time right after the last went out
 * KEYSYM is an X keysym name such as "a" or "F1". Replies "error ..." for a bad line.
 */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static long long monotonicNanoseconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

int main(void) {
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "x-typist: cannot open display\n");
        return 1;
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    printf("ready\n");

    char line[256];
    while (fgets(line, sizeof line, stdin) != NULL) {
        char command[16], name[64];
        int count = 1;
        if (sscanf(line, "%15s %63s %d", command, name, &count) < 2) {
            printf("error bad line\n");
            continue;
        }
        KeyCode keycode = XKeysymToKeycode(display, XStringToKeysym(name));
        if (keycode == 0) {
            printf("error no key for %s\n", name);
            continue;
        }
        long long sent = monotonicNanoseconds();
        if (strcmp(command, "press") == 0 || strcmp(command, "release") == 0) {
            XTestFakeKeyEvent(display, keycode, strcmp(command, "press") == 0, CurrentTime);
        } else if (strcmp(command, "burst") == 0) {
            for (int i = 0; i < count; ++i) {
                XTestFakeKeyEvent(display, keycode, True, CurrentTime);
                XTestFakeKeyEvent(display, keycode, False, CurrentTime);
            }
        } else {
            printf("error unknown command %s\n", command);
            continue;
        }
        XFlush(display);
        /* A burst is timed to its end, since it is judged by when its last event arrives. */
        printf("%lld\n", strcmp(command, "burst") == 0 ? monotonicNanoseconds() : sent);
    }
    XCloseDisplay(display);
    return 0;
}
