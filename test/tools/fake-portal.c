// A GlobalShortcuts portal that answers wrongly, on the session bus of its caller, to show that
// such answers never crash the module. It owns org.freedesktop.portal.Desktop and offers
// version 1. Mode "bad-response": every request's Response carries a body of the wrong type.
// Mode "bad-signals": requests succeed; each line "emit ID" on standard input sends Activated
// and Deactivated of ID in malformed forms first and then in the right one. Mode
// "refuse-third": the third request's Response is a refusal, every other one succeeds. Prints
// "ready" once it owns the name, "emitted" after each line and "bound ID,ID,..." for each
// BindShortcuts.
#include <systemd/sd-bus.h>

#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static const char* portalPath = "/org/freedesktop/portal/desktop";
static const char* shortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
static const char* sessionPath = "/org/freedesktop/portal/desktop/session/fake/session";
static int badResponses;
static int refuseThird;
static int requests;

// The handle_token of an a{sv} of options, or "" without one.
static const char* handleToken(sd_bus_message* call) {
    const char* token = "";
    if (sd_bus_message_enter_container(call, 'a', "{sv}") <= 0) return token;
    while (sd_bus_message_enter_container(call, 'e', "sv") > 0) {
        const char* key = NULL;
        if (sd_bus_message_read(call, "s", &key) < 0) break;
        if (strcmp(key, "handle_token") == 0) {
            sd_bus_message_read(call, "v", "s", &token);
        } else {
            sd_bus_message_skip(call, "v");
        }
        sd_bus_message_exit_container(call);
    }
    return token;
}

// As a portal does: the request object is named after the caller and its handle token.
static int respond(sd_bus_message* call, const char* token) {
    char requestPath[512];
    char sender[128];
    snprintf(sender, sizeof sender, "%s", sd_bus_message_get_sender(call) + 1);
    for (char* c = sender; *c != '\0'; ++c) {
        if (*c == '.') *c = '_';
    }
    snprintf(requestPath, sizeof requestPath, "/org/freedesktop/portal/desktop/request/%s/%s",
             sender, token);
    int result = sd_bus_reply_method_return(call, "o", requestPath);
    if (result < 0) return result;
    sd_bus* bus = sd_bus_message_get_bus(call);
    if (badResponses) {
        return sd_bus_emit_signal(bus, requestPath, "org.freedesktop.portal.Request", "Response",
                                  "s", "not a response");
    }
    if (refuseThird && ++requests == 3) {
        return sd_bus_emit_signal(bus, requestPath, "org.freedesktop.portal.Request", "Response",
                                  "ua{sv}", 2, 0);
    }
    return sd_bus_emit_signal(bus, requestPath, "org.freedesktop.portal.Request", "Response",
                              "ua{sv}", 0, 1, "session_handle", "s", sessionPath);
}

static int onCreateSession(sd_bus_message* call, void* data, sd_bus_error* error) {
    (void)data;
    (void)error;
    return respond(call, handleToken(call));
}

static int onBindShortcuts(sd_bus_message* call, void* data, sd_bus_error* error) {
    (void)data;
    (void)error;
    sd_bus_message_skip(call, "o");
    printf("bound ");
    const char* separator = "";
    if (sd_bus_message_enter_container(call, 'a', "(sa{sv})") > 0) {
        while (sd_bus_message_enter_container(call, 'r', "sa{sv}") > 0) {
            const char* id = "";
            sd_bus_message_read(call, "s", &id);
            sd_bus_message_skip(call, "a{sv}");
            sd_bus_message_exit_container(call);
            printf("%s%s", separator, id);
            separator = ",";
        }
        sd_bus_message_exit_container(call);
    }
    printf("\n");
    sd_bus_message_skip(call, "s");
    return respond(call, handleToken(call));
}

static int onClose(sd_bus_message* call, void* data, sd_bus_error* error) {
    (void)data;
    (void)error;
    return sd_bus_reply_method_return(call, "");
}

static int version(sd_bus* bus, const char* path, const char* interface, const char* property,
                   sd_bus_message* reply, void* data, sd_bus_error* error) {
    (void)bus;
    (void)path;
    (void)interface;
    (void)property;
    (void)data;
    (void)error;
    return sd_bus_message_append(reply, "u", 1);
}

static const sd_bus_vtable portalTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("version", "u", version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("CreateSession", "a{sv}", "o", onCreateSession, 0),
    SD_BUS_METHOD("BindShortcuts", "oa(sa{sv})sa{sv}", "o", onBindShortcuts, 0),
    SD_BUS_VTABLE_END,
};

static const sd_bus_vtable sessionTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Close", "", "", onClose, 0),
    SD_BUS_VTABLE_END,
};

static void emitShortcut(sd_bus* bus, const char* member, const char* id) {
    // Wrong in turn: no arguments, a number for the session, the session alone, an id that is
    // a number; then right.
    sd_bus_emit_signal(bus, portalPath, shortcutsInterface, member, "");
    sd_bus_emit_signal(bus, portalPath, shortcutsInterface, member, "us", 7, id);
    sd_bus_emit_signal(bus, portalPath, shortcutsInterface, member, "o", sessionPath);
    sd_bus_emit_signal(bus, portalPath, shortcutsInterface, member, "ou", sessionPath, 7);
    sd_bus_emit_signal(bus, portalPath, shortcutsInterface, member, "osta{sv}", sessionPath, id,
                       (uint64_t)0, 0);
}

int main(int argc, char** argv) {
    setvbuf(stdout, NULL, _IOLBF, 0);
    badResponses = argc > 1 && strcmp(argv[1], "bad-response") == 0;
    refuseThird = argc > 1 && strcmp(argv[1], "refuse-third") == 0;
    sd_bus* bus = NULL;
    if (sd_bus_open_user(&bus) < 0 ||
        sd_bus_add_object_vtable(bus, NULL, portalPath, shortcutsInterface, portalTable, NULL) <
            0 ||
        sd_bus_add_object_vtable(bus, NULL, sessionPath, "org.freedesktop.portal.Session",
                                 sessionTable, NULL) < 0 ||
        sd_bus_request_name(bus, "org.freedesktop.portal.Desktop", 0) < 0) {
        fprintf(stderr, "fake-portal: cannot serve on the session bus\n");
        return 1;
    }
    printf("ready\n");
    char line[256];
    for (;;) {
        while (sd_bus_process(bus, NULL) > 0) {
        }
        struct pollfd descriptors[] = {{sd_bus_get_fd(bus), POLLIN, 0}, {0, POLLIN, 0}};
        if (poll(descriptors, 2, -1) < 0) return 1;
        if (descriptors[1].revents != 0) {
            if (fgets(line, sizeof line, stdin) == NULL) return 0;
            char id[200];
            if (sscanf(line, "emit %199s", id) == 1) {
                emitShortcut(bus, "Activated", id);
                emitShortcut(bus, "Deactivated", id);
                sd_bus_flush(bus);
                printf("emitted\n");
            }
        }
    }
}
