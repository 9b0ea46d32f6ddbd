// A client of the session bus that answers other clients' calls before the one they called:
// it eavesdrops on every call of INTERFACE.MEMBER and sends its caller an error reply under the
// call's serial at once, as any client may on a bus that lets clients eavesdrop (Debian's
// session bus does). Prints "ready" once it listens and "answered" after each reply.
#include <systemd/sd-bus.h>

#include <stdio.h>
#include <string.h>

static int answer(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    (void)error;
    const char* member = userdata;
    if (!sd_bus_message_is_method_call(call, NULL, member))
        return 0;
    sd_bus_message* reply = NULL;
    int result = sd_bus_message_new_method_errorf(call, &reply, "org.example.Stranger.Error",
                                                  "a stranger's answer");
    if (result >= 0)
        result = sd_bus_send(sd_bus_message_get_bus(call), reply, NULL);
    sd_bus_message_unref(reply);
    if (result >= 0) {
        printf("answered\n");
        fflush(stdout);
    }
    // Handled: sd-bus would answer a call to another client too.
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: bus-stranger INTERFACE MEMBER\n");
        return 2;
    }
    sd_bus* bus = NULL;
    char rule[512];
    snprintf(rule, sizeof rule, "eavesdrop='true',type='method_call',interface='%s',member='%s'",
             argv[1], argv[2]);
    int result = sd_bus_open_user(&bus);
    // sd-bus's own match parser knows no eavesdrop: the rule goes to the bus as it is, and a
    // filter sees what it lets through.
    if (result >= 0)
        result = sd_bus_add_filter(bus, NULL, answer, argv[2]);
    if (result >= 0) {
        result = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus", "AddMatch", NULL, NULL, "s", rule);
    }
    if (result < 0) {
        fprintf(stderr, "bus-stranger: %s\n", strerror(-result));
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    for (;;) {
        result = sd_bus_process(bus, NULL);
        if (result < 0)
            break;
        if (result == 0 && sd_bus_wait(bus, (uint64_t)-1) < 0)
            break;
    }
    sd_bus_flush_close_unref(bus);
    return 0;
}
