/*
 * The least a portal hot-key client can do, as a yardstick for the portal engine's latency:
 * it listens on the session bus, through sd-bus and blocking on its connection, for the
 * GlobalShortcuts signals that the portal sends to the module (as a bus monitor, which the
 * benchmark's private bus allows), so it gets each one when the module does.
 *
 * Prints "ready" once the match is in force, then one line per signal:
 *   press NS | release NS   NS being the CLOCK_MONOTONIC time in ns right after the signal
 *                           was read
 * Runs until it is killed; prints "error ..." and ends with status 1 if it cannot listen.
 */
#include <systemd/sd-bus.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static long long monotonicNanoseconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

static int onSignal(sd_bus_message* message, void* data, sd_bus_error* error) {
    (void)data;
    (void)error;
    const long long at = monotonicNanoseconds();
    const char* member = sd_bus_message_get_member(message);
    if (member != NULL && strcmp(member, "Activated") == 0) {
        printf("press %lld\n", at);
    } else if (member != NULL && strcmp(member, "Deactivated") == 0) {
        printf("release %lld\n", at);
    }
    return 0;
}

int main(void) {
    setvbuf(stdout, NULL, _IOLBF, 0);
    const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
    sd_bus* bus = NULL;
    int result = address == NULL ? -EINVAL : sd_bus_new(&bus);
    if (result >= 0) result = sd_bus_set_address(bus, address);
    if (result >= 0) result = sd_bus_set_bus_client(bus, 1);
    // Messages addressed to others are then taken, not dropped.
    if (result >= 0) result = sd_bus_set_monitor(bus, 1);
    if (result >= 0) result = sd_bus_start(bus);
    if (result >= 0) {
        result = sd_bus_call_method(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
            "BecomeMonitor", NULL, NULL, "asu", 1,
            "type='signal',interface='org.freedesktop.portal.GlobalShortcuts'", 0);
    }
    if (result >= 0) result = sd_bus_add_filter(bus, NULL, onSignal, NULL);
    if (result < 0) {
        printf("error cannot listen on the session bus: %s\n", strerror(-result));
        return 1;
    }
    printf("ready\n");
    for (;;) {
        result = sd_bus_process(bus, NULL);
        if (result < 0) {
            printf("error the session bus went away\n");
            return 1;
        }
        if (result == 0 && sd_bus_wait(bus, (uint64_t)-1) < 0) {
            printf("error the session bus went away\n");
            return 1;
        }
    }
}
