/* A stand-in for the desktop's session manager on the test's own session bus: it grants
 * inhibitors and prints each request on its output, one line each:
 *   inhibit FLAGS APP_ID REASON
 *   uninhibit known|unknown
 * Usage: fake_session_manager — prints "ready" once it owns the session manager's name. */
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* IsInhibited takes the flags asked about and answers whether any held inhibitor has one of them. */
static const char INTROSPECTION[] =
    "<node><interface name='org.gnome.SessionManager'>"
    "<method name='Inhibit'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='Uninhibit'><arg type='u' direction='in'/></method>"
    "<method name='IsInhibited'><arg type='u' direction='in'/><arg type='b' direction='out'/>"
    "</method>"
    "</interface></node>";

/* The inhibitors held, by cookie: their flags, 0 once let go. */
enum { MAX_COOKIES = 256 };
/* Slot 0 is never a cookie, since cookies start at 1; an inhibitor granted with flags 0 looks let
   go from the start. */
static guint32 held[MAX_COOKIES];
/* The cookie handed out most recently, one more with each Inhibit; 0 before the first. */
static guint32 last_cookie;

static guint32 held_flags(void) {
  guint32 flags = 0;
  /* ORs the flags of every inhibitor still held; for example held[1] = 4 and held[2] = 8 give 12. */
  for (guint32 i = 1; i <= last_cookie && i < MAX_COOKIES; ++i) flags |= held[i];
  return flags;
}

static void on_call(GDBusConnection* connection, const gchar* sender, const gchar* path,
                    const gchar* interface, const gchar* method, GVariant* parameters,
                    GDBusMethodInvocation* invocation, gpointer user_data) {
  (void)connection, (void)sender, (void)path, (void)interface, (void)user_data;
  if (strcmp(method, "Inhibit") == 0) {
    const gchar* app_id = NULL;
    const gchar* reason = NULL;
    guint32 window = 0, flags = 0;
    /* The window argument is read to match the signature but is neither printed nor kept. */
    g_variant_get(parameters, "(&su&su)", &app_id, &window, &reason, &flags);
    /* Printed before the reply, so the line is on the output by the time the caller gets its
       cookie. */
    printf("inhibit %u %s %s\n", flags, app_id, reason);
    fflush(stdout);
    /* Cookies from 256 on are still returned but not recorded, so they never count in IsInhibited
       and their Uninhibit prints "unknown". */
    if (++last_cookie < MAX_COOKIES) held[last_cookie] = flags;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", last_cookie));
  } else if (strcmp(method, "Uninhibit") == 0) {
    guint32 cookie = 0;
    g_variant_get(parameters, "(u)", &cookie);
    /* Cookie 0, one out of range, or one already let go is unknown, so a second Uninhibit of the
       same cookie prints "unknown". */
    const gboolean known = cookie > 0 && cookie < MAX_COOKIES && held[cookie] != 0;
    printf("uninhibit %s\n", known ? "known" : "unknown");
    fflush(stdout);
    if (known) held[cookie] = 0;
    /* NULL sends the empty reply Uninhibit declares. */
    g_dbus_method_invocation_return_value(invocation, NULL);
  } else {
    /* The only method left in the introspection is IsInhibited. */
    guint32 flags = 0;
    g_variant_get(parameters, "(u)", &flags);
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(b)", (held_flags() & flags) != 0));
  }
}

static void on_name(GDBusConnection* connection, const gchar* name, gpointer user_data) {
  (void)connection, (void)name, (void)user_data;
  printf("ready\n");
  fflush(stdout);
}

static void on_name_lost(GDBusConnection* connection, const gchar* name, gpointer user_data) {
  (void)connection, (void)name, (void)user_data;
  /* Also reached when the name is never won, for example when another owner already holds it. */
  exit(1);
}

int main(void) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, NULL);
  if (!bus) return 1;
  static const GDBusInterfaceVTable vtable = {on_call, NULL, NULL, {0}};
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(INTROSPECTION, NULL);
  g_dbus_connection_register_object(bus, "/org/gnome/SessionManager", node->interfaces[0], &vtable,
                                    NULL, NULL, NULL);
  g_bus_own_name_on_connection(bus, "org.gnome.SessionManager", G_BUS_NAME_OWNER_FLAGS_NONE,
                               on_name, on_name_lost, NULL, NULL);
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}
