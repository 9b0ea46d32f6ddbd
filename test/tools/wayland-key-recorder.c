// A Wayland window that stands in for the user's application: prints "focus" when it gets the
// keyboard focus and "key CODE 1" or "key CODE 0" for each key that reaches it (CODE being the
// Linux input code), so a test sees which keys the compositor gave to the focused window.
#define _GNU_SOURCE
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

enum { width = 200, height = 200 };

// The first four are filled by announce during the roundtrip in main; surface and buffer are set
// there afterwards, before the commit that leads to configure.
static struct wl_compositor* compositor;
static struct wl_shm* shm;
static struct xdg_wm_base* windowManager;
static struct wl_seat* seat;
static struct wl_surface* surface;
static struct wl_buffer* buffer;

// Runs once for each global the compositor offers and binds those the window needs. The version
// bound limits which events can come: the seat's 5 passes on to its keyboard, whose events up to
// that version are the six in keyboardListener. Only the first seat is taken.
static void announce(void* data, struct wl_registry* registry, uint32_t name,
                     const char* interface, uint32_t version) {
    (void)data;
    (void)version;
    if (strcmp(interface, wl_compositor_interface.name) == 0) {
        compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 4);
    } else if (strcmp(interface, wl_shm_interface.name) == 0) {
        shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    } else if (strcmp(interface, xdg_wm_base_interface.name) == 0) {
        windowManager = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
    } else if (strcmp(interface, wl_seat_interface.name) == 0 && seat == NULL) {
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 5);
    }
}

// Nothing to do, but the slot must be filled: libwayland aborts when an event meets a null
// handler.
static void withdraw(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registryListener = {announce, withdraw};

static void ping(void* data, struct xdg_wm_base* base, uint32_t serial) {
    (void)data;
    // The answer must carry the ping's own serial; a compositor may treat a client that does not
    // answer as hung.
    xdg_wm_base_pong(base, serial);
}

static const struct xdg_wm_base_listener windowManagerListener = {ping};

// A grey window the size of `width` x `height`, so that the compositor maps it.
static struct wl_buffer* greyBuffer(void) {
    // Four bytes a pixel: 200 * 4 = 800 bytes a row, and 800 * 200 = 160000 for the window.
    const int stride = width * 4;
    const int size = stride * height;
    const int fd = memfd_create("wayland-key-recorder", MFD_CLOEXEC);
    // The new memory file is empty, so it needs its size first: writing to mapped pages beyond a
    // file's end raises SIGBUS.
    if (fd < 0 || ftruncate(fd, size) < 0) return NULL;
    void* pixels = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) return NULL;
    memset(pixels, 0x80, size);
    // The pixels live in the file, not in this mapping, so they outlast it.
    munmap(pixels, size);
    struct wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    struct wl_buffer* grey =
        wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, and libwayland duplicated the descriptor when the
    // request was queued, so both can go now.
    wl_shm_pool_destroy(pool);
    close(fd);
    return grey;
}

// xdg-shell forbids attaching a buffer before the first configure, so the window gets its content
// here. The acknowledgement has to precede the commit that answers it. Later configures attach the
// same buffer again.
static void configure(void* data, struct xdg_surface* xdgSurface, uint32_t serial) {
    (void)data;
    xdg_surface_ack_configure(xdgSurface, serial);
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_commit(surface);
}

static const struct xdg_surface_listener surfaceListener = {configure};

// The suggested size is ignored; the window stays 200 by 200.
static void toplevelConfigure(void* data, struct xdg_toplevel* toplevel, int32_t w, int32_t h,
                              struct wl_array* states) {
    (void)data;
    (void)toplevel;
    (void)w;
    (void)h;
    (void)states;
}

static void toplevelClose(void* data, struct xdg_toplevel* toplevel) {
    (void)data;
    (void)toplevel;
    exit(0);
}

// Bound at version 1: the later events never come.
static const struct xdg_toplevel_listener toplevelListener = {.configure = toplevelConfigure,
                                                               .close = toplevelClose};

static void keymap(void* data, struct wl_keyboard* keyboard, uint32_t format, int32_t fd,
                   uint32_t size) {
    (void)data;
    (void)keyboard;
    (void)format;
    (void)size;
    // The descriptor is this process's own once received, and would leak with each keymap. Its
    // content is not needed, as key prints raw codes.
    close(fd);
}

// Keys already held down when focus arrives are listed in keys and not printed, so their later
// release may show up without a press.
static void enter(void* data, struct wl_keyboard* keyboard, uint32_t serial,
                  struct wl_surface* entered, struct wl_array* keys) {
    (void)data;
    (void)keyboard;
    (void)serial;
    (void)entered;
    (void)keys;
    printf("focus\n");
}

static void leave(void* data, struct wl_keyboard* keyboard, uint32_t serial,
                  struct wl_surface* left) {
    (void)data;
    (void)keyboard;
    (void)serial;
    (void)left;
    printf("unfocus\n");
}

static void key(void* data, struct wl_keyboard* keyboard, uint32_t serial, uint32_t time,
                uint32_t code, uint32_t state) {
    (void)data;
    (void)keyboard;
    (void)serial;
    (void)time;
    // state is 1 for a press and 0 for a release: the A key, input code 30, gives "key 30 1" and
    // then "key 30 0".
    printf("key %u %u\n", code, state);
}

// Modifier state is dropped; Shift or Ctrl still shows up through key as a key of its own.
static void modifiers(void* data, struct wl_keyboard* keyboard, uint32_t serial, uint32_t depressed,
                      uint32_t latched, uint32_t locked, uint32_t group) {
    (void)data;
    (void)keyboard;
    (void)serial;
    (void)depressed;
    (void)latched;
    (void)locked;
    (void)group;
}

// Repeating is left to the client in Wayland, and this one does none, so a held key prints a
// single press.
static void repeatInfo(void* data, struct wl_keyboard* keyboard, int32_t rate, int32_t delay) {
    (void)data;
    (void)keyboard;
    (void)rate;
    (void)delay;
}

static const struct wl_keyboard_listener keyboardListener = {keymap,    enter,     leave,
                                                             key,       modifiers, repeatInfo};

int main(void) {
    // Line buffering even into a pipe, so that a reader sees each event as it happens instead of
    // when the buffer fills.
    setvbuf(stdout, NULL, _IOLBF, 0);
    struct wl_display* display = wl_display_connect(NULL);
    if (display == NULL) {
        fprintf(stderr, "wayland-key-recorder: cannot connect to the compositor\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, NULL);
    // Returns once the compositor has handled the registry request, so announce has run for the
    // globals on offer and a null below means one is missing.
    wl_display_roundtrip(display);
    if (compositor == NULL || shm == NULL || windowManager == NULL || seat == NULL) {
        fprintf(stderr, "wayland-key-recorder: the compositor lacks what a window needs\n");
        return 1;
    }
    xdg_wm_base_add_listener(windowManager, &windowManagerListener, NULL);
    wl_keyboard_add_listener(wl_seat_get_keyboard(seat), &keyboardListener, NULL);
    // Needs shm, hence after the check above.
    buffer = greyBuffer();
    if (buffer == NULL) {
        fprintf(stderr, "wayland-key-recorder: no shared memory for the window\n");
        return 1;
    }
    surface = wl_compositor_create_surface(compositor);
    struct xdg_surface* xdgSurface = xdg_wm_base_get_xdg_surface(windowManager, surface);
    xdg_surface_add_listener(xdgSurface, &surfaceListener, NULL);
    struct xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdgSurface);
    xdg_toplevel_add_listener(toplevel, &toplevelListener, NULL);
    xdg_toplevel_set_title(toplevel, "wayland-key-recorder");
    // A commit without a buffer: it asks the compositor for the first configure, whose handler
    // attaches the grey buffer and so maps the window.
    wl_surface_commit(surface);
    // Each call sends queued requests, waits for events and runs their handlers. It turns negative
    // when the connection fails, which ends the program with status 0, as closing the window does.
    while (wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
