// Asks the server for one passive key grab on the root window, as another hot-key client
// would, to see whether a desktop holds that combination. COMBINATION is modifier names and a
// keysym joined by '+' ("mod1+Tab", "control+mod1+t", "F1"); the grab takes exactly those
// modifiers. Alone it prints "granted" or "refused" and lets go. With --wait it prints
// "waiting", asks again until the server grants it, prints "granted at <µs>" (CLOCK_REALTIME,
// to compare with the time another process changed a setting) and holds the grab until ended.
// With --xi2 the grab is an XInput 2 one for every master keyboard, which is what meets the
// grabs of desktops built on Mutter (Cinnamon): a core grab and an XInput 2 grab of the same
// key never conflict.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int grabRefused = 0;

static int recordError(Display* display, XErrorEvent* error) {
    (void)display;
    grabRefused = error->error_code == BadAccess;
    return 0;
}

static const struct {
    const char* name;
    unsigned int mask;
} MODIFIERS[] = {
    {"shift", ShiftMask}, {"lock", LockMask}, {"control", ControlMask}, {"mod1", Mod1Mask},
    {"mod2", Mod2Mask},   {"mod3", Mod3Mask}, {"mod4", Mod4Mask},       {"mod5", Mod5Mask},
};

// Splits COMBINATION into its modifier mask and its last part, the keysym; 0 on a bad name.
static int parse(char* combination, unsigned int* mask, char** keysym) {
    *mask = 0;
    char* part = strtok(combination, "+");
    while (part != NULL) {
        char* next = strtok(NULL, "+");
        if (next == NULL) {
            *keysym = part;
            return 1;
        }
        int known = 0;
        for (size_t i = 0; i < sizeof MODIFIERS / sizeof MODIFIERS[0]; ++i) {
            if (strcmp(part, MODIFIERS[i].name) == 0) {
                *mask |= MODIFIERS[i].mask;
                known = 1;
            }
        }
        if (!known) {
            return 0;
        }
        part = next;
    }
    return 0;
}

static int grabCore(Display* display, KeyCode keycode, unsigned int mask) {
    grabRefused = 0;
    XGrabKey(display, keycode, mask, DefaultRootWindow(display), False, GrabModeAsync,
             GrabModeAsync);
    // The server answers a refused grab asynchronously: the round trip makes it arrive now.
    XSync(display, False);
    return !grabRefused;
}

// XInput 2 answers at once, with the modifier sets it could not grab.
static int grabXi2(Display* display, KeyCode keycode, unsigned int mask) {
    unsigned char events[XIMaskLen(XI_KeyRelease)] = {0};
    XISetMask(events, XI_KeyPress);
    XISetMask(events, XI_KeyRelease);
    XIEventMask eventMask = {XIAllMasterDevices, sizeof events, events};
    XIGrabModifiers modifiers = {(int)mask, 0};
    return XIGrabKeycode(display, XIAllMasterDevices, keycode, DefaultRootWindow(display),
                         XIGrabModeAsync, XIGrabModeAsync, False, &eventMask, 1, &modifiers) == 0;
}

static int hasXi2(Display* display) {
    int opcode, event, error;
    int major = 2, minor = 0;
    return XQueryExtension(display, "XInputExtension", &opcode, &event, &error) &&
           XIQueryVersion(display, &major, &minor) == Success;
}

int main(int argc, char** argv) {
    const int xi2 = argc > 1 && strcmp(argv[1], "--xi2") == 0;
    argc -= xi2;
    argv += xi2;
    const int wait = argc == 3 && strcmp(argv[2], "--wait") == 0;
    unsigned int mask;
    char* keysym;
    if ((argc != 2 && !wait) || !parse(argv[1], &mask, &keysym)) {
        fprintf(stderr, "usage: x-grab-probe [--xi2] [MODIFIER+]...KEYSYM [--wait]\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "x-grab-probe: cannot open display\n");
        return 1;
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    const KeyCode keycode = XKeysymToKeycode(display, XStringToKeysym(keysym));
    if (keycode == 0) {
        fprintf(stderr, "x-grab-probe: no key produces %s\n", keysym);
        return 1;
    }
    if (xi2 && !hasXi2(display)) {
        fprintf(stderr, "x-grab-probe: the server has no XInput 2\n");
        return 1;
    }
    int (*grab)(Display*, KeyCode, unsigned int) = xi2 ? grabXi2 : grabCore;
    XSetErrorHandler(recordError);
    if (!wait) {
        printf(grab(display, keycode, mask) ? "granted\n" : "refused\n");
        XCloseDisplay(display);
        return 0;
    }
    printf("waiting\n");
    while (!grab(display, keycode, mask)) {
    }
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    printf("granted at %lld\n", (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000);
    pause();
    return 0;
}
