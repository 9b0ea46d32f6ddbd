#include "system/SystemApi.h"

#include "system/XConnectionLoss.h"
#include "util/Diagnostics.h"

#include <X11/XKBlib.h>

#include <string>

namespace korva::platform::Linux {

namespace {

int HandleXError(Display* display, XErrorEvent* event) {
    char errorText[80];
    XGetErrorText(display, event->error_code, errorText, sizeof errorText);
    writeDiagnosticLine(std::string("SystemApi => XErrorHandler caught error on display '") +
                        XDisplayString(display) + "', error: " + errorText);
    return 0;
}

} // namespace

SystemApi::SystemApi() {
    XInitThreads();
    XSetErrorHandler(HandleXError);
    XSetIOErrorHandler(handleXConnectionLoss);
}

Display* SystemApi::OpenDisplay(char* displayName) { return XOpenDisplay(displayName); }

void SystemApi::CloseDisplay(Display* display) { XCloseDisplay(display); }

void SystemApi::LockDisplay(Display* display) { XLockDisplay(display); }

void SystemApi::UnlockDisplay(Display* display) { XUnlockDisplay(display); }

unsigned long SystemApi::GetRootWindow(Display* display) { return DefaultRootWindow(display); }

bool SystemApi::CheckTypedEvent(Display* display, int eventType, XEvent* event) {
    return XCheckTypedEvent(display, eventType, event) != 0;
}

void SystemApi::GrabKey(Display* display, int keycode, unsigned int modifiers,
                        unsigned long grabWindow, int ownerEvents, int pointerMode,
                        int keyboardMode) {
    XGrabKey(display, keycode, modifiers, grabWindow, ownerEvents, pointerMode, keyboardMode);
}

void SystemApi::UngrabKey(Display* display, int keycode, unsigned int modifiers,
                          unsigned long grabWindow) {
    XUngrabKey(display, keycode, modifiers, grabWindow);
}

void SystemApi::SelectInput(Display* display, unsigned long window, long eventMask) {
    XSelectInput(display, window, eventMask);
}

void SystemApi::QueryKeymap(Display* display, char* keys) { XQueryKeymap(display, keys); }

unsigned long SystemApi::KeycodeToKeysym(Display* display, unsigned char keycode,
                                         unsigned int group, unsigned int level) {
    return XkbKeycodeToKeysym(display, keycode, group, level);
}

unsigned char SystemApi::KeysymToKeycode(Display* display, unsigned long keysym) {
    return XKeysymToKeycode(display, keysym);
}

unsigned long SystemApi::LookupKeysym(XKeyEvent* keyEvent, int index) {
    return XLookupKeysym(keyEvent, index);
}

} // namespace korva::platform::Linux
