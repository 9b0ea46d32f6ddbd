// An ordinary application for the end-to-end tests: a window that holds the input focus and
// prints every key event it receives, so a test can see which keys a grab withholds from it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>

int main(void) {
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "x-key-recorder: cannot open display\n");
        return 1;
    }
    setvbuf(stdout, NULL, _IOLBF, 0);
    Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 200, 0, 0, 0);
    XSelectInput(display, window,
                 KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask);
    XMapWindow(display, window);

    int ready = 0;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
        case MapNotify:
            // Only a viewable window can take the focus.
            XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
            break;
        case FocusIn:
            if (!ready) {
                ready = 1;
                printf("ready\n");
            }
            break;
        case MappingNotify:
            XRefreshKeyboardMapping(&event.xmapping);
            break;
        case KeyPress:
        case KeyRelease: {
            const char* name = XKeysymToString(XLookupKeysym(&event.xkey, 0));
            // The state shows whether Caps Lock (0x2) or Num Lock (0x10) is on.
            printf("%s %s state=0x%x\n", event.type == KeyPress ? "press" : "release",
                   name != NULL ? name : "NoSymbol", event.xkey.state);
            break;
        }
        }
    }
}
