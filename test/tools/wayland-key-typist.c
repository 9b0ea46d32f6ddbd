// Types keys into a KWin session through its fake-input protocol: "+29" presses the key with
// Linux input code 29 (left Ctrl), "-29" lets it go. With arguments it sends them and exits;
// without, it reads one sequence per line from standard input and answers each with "done"
// once the compositor has handled it.
#include "fake-input-client-protocol.h"

#include <wayland-client.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static struct org_kde_kwin_fake_input* fakeInput;

static void announce(void* data, struct wl_registry* registry, uint32_t name,
                     const char* interface, uint32_t version) {
    (void)data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
        fakeInput = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
    }
}

static void withdraw(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registryListener = {announce, withdraw};

static int send(const char* token) {
    const int press = token[0] == '+';
    if (!press && token[0] != '-') {
        fprintf(stderr, "wayland-key-typist: '%s' is neither +code nor -code\n", token);
        return -1;
    }
    org_kde_kwin_fake_input_keyboard_key(fakeInput, (uint32_t)atoi(token + 1), press ? 1 : 0);
    return 0;
}

int main(int argc, char** argv) {
    struct wl_display* display = wl_display_connect(NULL);
    if (display == NULL) {
        fprintf(stderr, "wayland-key-typist: cannot connect to the compositor\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, NULL);
    wl_display_roundtrip(display);
    if (fakeInput == NULL) {
        fprintf(stderr, "wayland-key-typist: the compositor offers no fake input\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fakeInput, "wayland-key-typist", "tests");
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            if (send(argv[i]) != 0) return 2;
        }
        return wl_display_roundtrip(display) < 0 ? 1 : 0;
    }
    char line[4096];
    while (fgets(line, sizeof line, stdin) != NULL) {
        for (char* token = strtok(line, " \t\n"); token != NULL; token = strtok(NULL, " \t\n")) {
            if (send(token) != 0) return 2;
        }
        if (wl_display_roundtrip(display) < 0) return 1;
        printf("done\n");
        fflush(stdout);
    }
    wl_display_disconnect(display);
    return 0;
}
