/*
 * Copies the desktop's color-scheme preference into GTK's gtk-application-prefer-dark-theme flag,
 * and keeps copying it whenever the setting changes. The constructor does nothing when GTK_THEME
 * is set or the schema or key is missing. Otherwise it records GTK's original flag, connects to
 * changes, and applies the current value once. The destructor disconnects that handler.
 */
#include "theme.h"

#include <gtk/gtk.h>

#include <cstring>

namespace quiltern {

namespace {

constexpr const char* kSchema = "org.gnome.desktop.interface";
constexpr const char* kKey = "color-scheme";

}  // namespace

ColorSchemeFollower::ColorSchemeFollower() {
  if (g_getenv("GTK_THEME")) return;
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();  // not owned
  if (!source) return;
  // g_settings_new aborts on an unknown schema, so the schema and key are checked here first.
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, kSchema, TRUE);
  if (!schema) return;
  const bool has_key = g_settings_schema_has_key(schema, kKey);
  g_settings_schema_unref(schema);
  if (!has_key) return;
  // Read before the first apply, so it holds GTK's own choice.
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &initial_dark_,
               nullptr);
  settings_ = take(g_settings_new(kSchema));
  handler_ =
      g_signal_connect(settings_.get(), "changed::color-scheme", G_CALLBACK(on_changed), this);
  apply();
}

ColorSchemeFollower::~ColorSchemeFollower() {
  if (handler_) g_signal_handler_disconnect(settings_.get(), handler_);
}

void ColorSchemeFollower::apply() {
  GChars value(g_settings_get_string(settings_.get(), kKey));
  // "default" and "prefer-light" leave GTK's own choice as it was.
  const gboolean dark = std::strcmp(value.get(), "prefer-dark") == 0 ? TRUE : initial_dark_;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
}

void ColorSchemeFollower::on_changed(GSettings*, const char*, gpointer self) {
  static_cast<ColorSchemeFollower*>(self)->apply();
}

}  // namespace quiltern
