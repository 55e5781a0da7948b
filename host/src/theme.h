// The window follows the desktop's light or dark preference.
#pragma once

#include <gio/gio.h>

#include "gobj.h"

namespace quiltern {

// GTK 3 doesn't read the desktop's colour-scheme preference itself (GNOME
// keeps it in org.gnome.desktop.interface color-scheme), so the shell turns
// it into GTK's dark-theme setting, which the web view's
// prefers-color-scheme follows, and keeps it in step while the program runs.
// Does nothing when the schema is not installed or GTK_THEME chooses a theme.
class ColorSchemeFollower {
 public:
  ColorSchemeFollower();
  ~ColorSchemeFollower();
  ColorSchemeFollower(const ColorSchemeFollower&) = delete;
  ColorSchemeFollower& operator=(const ColorSchemeFollower&) = delete;

 private:
  void apply();
  static void on_changed(GSettings*, const char*, gpointer self);

  GObj<GSettings> settings_;
  gulong handler_ = 0;
  gboolean initial_dark_ = FALSE;  // GTK's own setting before we changed it
};

}  // namespace quiltern
