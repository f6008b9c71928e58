// Follows the settings portal's colour scheme with GTK's dark-theme preference.
#include "platform/gtk_appearance.h"

#include <gtk/gtk.h>

#include <cstring>
#include <string>

namespace orvel::host {
namespace {

constexpr char PORTAL_NAME[] = "org.freedesktop.portal.Desktop";
constexpr char PORTAL_PATH[] = "/org/freedesktop/portal/desktop";
constexpr char SETTINGS_INTERFACE[] = "org.freedesktop.portal.Settings";
constexpr char APPEARANCE[] = "org.freedesktop.appearance";
constexpr char COLOR_SCHEME[] = "color-scheme";
// What GTK said before the portal was asked, restored when the desktop states no preference.
gboolean gtkPreferredDark = FALSE;

// 1 asks for dark, 2 for light; 0 (no preference) and anything unknown leave GTK's own setting.
void applyColorScheme(GVariant* value) {
  GVariant* inner = g_variant_ref(value);
  while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
    const guint32 scheme = g_variant_get_uint32(inner);
    const gboolean dark = scheme == 1 ? TRUE : scheme == 2 ? FALSE : gtkPreferredDark;
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
  }
  g_variant_unref(inner);
}

void onSettingChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* parameters, gpointer) {
  const gchar* group = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &group, &key, &value);
  if (std::strcmp(group, APPEARANCE) == 0 && std::strcmp(key, COLOR_SCHEME) == 0) {
    applyColorScheme(value);
  }
  g_variant_unref(value);
}

void onRead(GObject* bus, GAsyncResult* result, gpointer) {
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  if (!reply) return;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  applyColorScheme(value);
  g_variant_unref(value);
  g_variant_unref(reply);
}

// Connecting to a session bus that is not there would make GIO try to launch one.
bool sessionBusPresent() {
  if (g_getenv("DBUS_SESSION_BUS_ADDRESS")) return true;
  const std::string socket = std::string(g_get_user_runtime_dir()) + "/bus";
  return g_file_test(socket.c_str(), G_FILE_TEST_EXISTS);
}

}  // namespace

void followDesktopColorScheme() {
  if (!sessionBusPresent()) return;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &gtkPreferredDark,
               nullptr);
  g_dbus_connection_signal_subscribe(bus, PORTAL_NAME, SETTINGS_INTERFACE, "SettingChanged",
                                     PORTAL_PATH, APPEARANCE, G_DBUS_SIGNAL_FLAGS_NONE,
                                     onSettingChanged, nullptr, nullptr);
  // Asked without waiting: a portal that has to be started first must not hold up the window, and
  // the web view takes the answer whenever it comes. Read, not ReadOne: every version of the
  // portal has it. Without a portal the call fails and GTK's own setting stands.
  g_dbus_connection_call(bus, PORTAL_NAME, PORTAL_PATH, SETTINGS_INTERFACE, "Read",
                         g_variant_new("(ss)", APPEARANCE, COLOR_SCHEME), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, onRead, nullptr);
  // The connection stays open, and subscribed, for the life of the process.
}

}  // namespace orvel::host
