#include "context.h"

#include <glib.h>

#include <stdexcept>

#include "assets.h"
#include "gobj.h"

namespace quiltern {

AppContext build_context(int argc, char** argv) {
  AppContext ctx;
  for (int n = 0; n < argc; ++n) {
    std::string arg = argv[n];
    if (n > 0 && arg == kAutomationFlag)
      ctx.automation = true;
    else
      ctx.args.push_back(std::move(arg));
  }
  if (!has_asset("/index.html") || !load_asset("/index.html"))
    throw std::runtime_error("the embedded user interface is missing or damaged");
  ctx.data_dir = GChars(g_build_filename(g_get_user_data_dir(), kAppId, nullptr)).get();
  ctx.cache_dir = GChars(g_build_filename(g_get_user_cache_dir(), kAppId, nullptr)).get();
  return ctx;
}

}  // namespace quiltern
