/* A stand-in for the desktop's settings portal on the test's own session bus: it answers the
 * appearance colour scheme, and announces a new one for each number read from its input.
 * Usage: fake_portal SCHEME — prints "ready" once it owns the portal's name. */
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Both read methods take a group and a key and answer one variant; only this first interface is
   registered, with the SettingChanged signal the portal's clients subscribe to. */
static const char INTROSPECTION[] =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "</interface></node>";

/* The colour scheme currently offered: set from the argument, replaced by each input line,
   answered by both methods and sent in each SettingChanged. */
static guint32 scheme;
/* Shared by main, which connects it, and on_input, which emits on it. */
static GDBusConnection* bus;

static void on_call(GDBusConnection* connection, const gchar* sender, const gchar* path,
                    const gchar* interface, const gchar* method, GVariant* parameters,
                    GDBusMethodInvocation* invocation, gpointer user_data) {
  (void)connection, (void)sender, (void)path, (void)interface, (void)user_data;
  const gchar* group = NULL;
  const gchar* key = NULL;
  /* Both methods take the same two strings; "&s" borrows them from parameters, so nothing is freed
     here. */
  g_variant_get(parameters, "(&s&s)", &group, &key);
  /* Only appearance/color-scheme is known; any other group or key gets the portal's NotFound
     error. */
  if (strcmp(group, "org.freedesktop.appearance") != 0 || strcmp(key, "color-scheme") != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                               "Requested setting not found");
    return;
  }
  GVariant* value = g_variant_new_uint32(scheme);
  /* The older method wraps its answer in one more variant. */
  if (strcmp(method, "Read") == 0) value = g_variant_new_variant(value);
  /* The "(v)" tuple takes ownership of the floating value, so nothing is freed. */
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

static gboolean on_input(GIOChannel* channel, GIOCondition condition, gpointer user_data) {
  (void)condition, (void)user_data;
  gchar* line = NULL;
  /* Anything but a whole line, such as end of input once the test closes it, ends the process with
     status 0. */
  if (g_io_channel_read_line(channel, &line, NULL, NULL, NULL) != G_IO_STATUS_NORMAL) exit(0);
  /* A line that is no number gives 0; the trailing newline is ignored, so "1\n" gives 1. */
  scheme = (guint32)strtoul(line, NULL, 10);
  g_free(line);
  /* A NULL destination broadcasts the signal to every subscriber on the bus. */
  g_dbus_connection_emit_signal(bus, NULL, "/org/freedesktop/portal/desktop",
                                "org.freedesktop.portal.Settings", "SettingChanged",
                                g_variant_new("(ssv)", "org.freedesktop.appearance",
                                              "color-scheme", g_variant_new_uint32(scheme)),
                                NULL);
  /* Flushed first so that "changed" is only printed once the signal has left for the bus. */
  g_dbus_connection_flush_sync(bus, NULL, NULL);
  printf("changed\n");
  fflush(stdout);
  /* TRUE keeps the watch for the next line. */
  return TRUE;
}

static void on_name(GDBusConnection* connection, const gchar* name, gpointer user_data) {
  (void)connection, (void)name, (void)user_data;
  /* The test waits for this line before it starts the program under test. */
  printf("ready\n");
  fflush(stdout);
}

static void on_name_lost(GDBusConnection* connection, const gchar* name, gpointer user_data) {
  (void)connection, (void)name, (void)user_data;
  /* Also reached when the name is never won, for example when another owner already holds it. */
  exit(1);
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  scheme = (guint32)strtoul(argv[1], NULL, 10);
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, NULL);
  if (!bus) return 1;
  /* Only method calls are handled; the interface has no properties. */
  static const GDBusInterfaceVTable vtable = {on_call, NULL, NULL, {0}};
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(INTROSPECTION, NULL);
  /* Registered before the name is requested, so a client that sees the name can call at once. */
  g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", node->interfaces[0],
                                    &vtable, NULL, NULL, NULL);
  g_bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
                               on_name, on_name_lost, NULL, NULL);
  GIOChannel* input = g_io_channel_unix_new(0);
  /* G_IO_HUP also wakes on_input, whose read then fails and exits. */
  g_io_add_watch(input, G_IO_IN | G_IO_HUP, on_input, NULL);
  /* Runs until on_input or on_name_lost exits the process. */
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}
