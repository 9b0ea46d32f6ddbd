#pragma once

#include <systemd/sd-bus.h>

namespace korva::platform::Linux {

// The functions of sd-bus (libsystemd.so.0) that the D-Bus client calls, looked up when the
// first D-Bus user is created: the module links only what the X11 path needs, and an X11
// session works where libsystemd is absent. Only its types come from the header.
struct SdBusLibrary {
    decltype(&sd_bus_open_user) open_user;
    decltype(&sd_bus_new) bus_new;
    decltype(&sd_bus_set_fd) set_fd;
    decltype(&sd_bus_set_bus_client) set_bus_client;
    decltype(&sd_bus_negotiate_fds) negotiate_fds;
    decltype(&sd_bus_start) start;
    decltype(&sd_bus_flush_close_unref) flush_close_unref;
    decltype(&sd_bus_get_fd) get_fd;
    decltype(&sd_bus_is_open) is_open;
    decltype(&sd_bus_get_unique_name) get_unique_name;
    decltype(&sd_bus_process) process;
    decltype(&sd_bus_wait) wait;
    decltype(&sd_bus_flush) flush;
    decltype(&sd_bus_add_match) add_match;
    decltype(&sd_bus_slot_unref) slot_unref;
    decltype(&sd_bus_send) send;
    decltype(&sd_bus_add_filter) add_filter;
    decltype(&sd_bus_message_new_method_call) message_new_method_call;
    decltype(&sd_bus_message_ref) message_ref;
    decltype(&sd_bus_message_unref) message_unref;
    decltype(&sd_bus_message_seal) message_seal;
    decltype(&sd_bus_message_rewind) message_rewind;
    decltype(&sd_bus_message_copy) message_copy;
    decltype(&sd_bus_message_get_type) message_get_type;
    decltype(&sd_bus_message_get_reply_cookie) message_get_reply_cookie;
    decltype(&sd_bus_message_get_error) message_get_error;
    decltype(&sd_bus_message_get_destination) message_get_destination;
    decltype(&sd_bus_message_append_basic) message_append_basic;
    decltype(&sd_bus_message_open_container) message_open_container;
    decltype(&sd_bus_message_close_container) message_close_container;
    decltype(&sd_bus_message_read_basic) message_read_basic;
    decltype(&sd_bus_message_enter_container) message_enter_container;
    decltype(&sd_bus_message_exit_container) message_exit_container;
    decltype(&sd_bus_message_peek_type) message_peek_type;
    decltype(&sd_bus_message_skip) message_skip;
    decltype(&sd_bus_message_get_path) message_get_path;
    decltype(&sd_bus_message_get_interface) message_get_interface;
    decltype(&sd_bus_message_get_member) message_get_member;
    decltype(&sd_bus_message_get_sender) message_get_sender;
    decltype(&sd_bus_error_free) error_free;

    // Loads the library once per process; throws, naming it and why, where it cannot.
    static const SdBusLibrary& get();
};

} // namespace korva::platform::Linux
