// A stand-in for the desktop secret store that takes the Secret Service's bus name and never
// answers a call: what a hung keyring daemon looks like to the program. Writes the file named by
// its argument once it owns the name, then runs until killed.

#include <gio/gio.h>

#include <cstdio>

namespace {

GDBusMessage* drop_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        g_object_unref(message);
        return nullptr;
    }
    return message;
}

void acquired(GDBusConnection*, const gchar*, gpointer ready_file) {
    if (FILE* f = std::fopen(static_cast<const char*>(ready_file), "w")) std::fclose(f);
}

void lost(GDBusConnection*, const gchar*, gpointer) { std::_Exit(3); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!bus) {
        std::fprintf(stderr, "%s\n", err->message);
        return 1;
    }
    g_dbus_connection_add_filter(bus, drop_calls, nullptr, nullptr);
    g_bus_own_name_on_connection(bus, "org.freedesktop.secrets", G_BUS_NAME_OWNER_FLAGS_NONE, acquired, lost,
                                 argv[1], nullptr);
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
    return 0;
}
