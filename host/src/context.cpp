#include "context.h"

#include <glib.h>

#include <stdexcept>

#include "assets.h"
#include "gobj.h"

namespace quiltern {

AppContext build_context(int argc, char** argv) {
  AppContext ctx;
  if (const char* env = g_getenv(kShareEnv); env && *env) ctx.share_service = env;
  const std::string share_prefix = std::string(kShareFlag) + "=";
  for (int n = 0; n < argc; ++n) {
    std::string arg = argv[n];
    if (n > 0 && arg == kAutomationFlag)
      ctx.automation = true;
    else if (n > 0 && arg.starts_with(share_prefix))
      ctx.share_service = arg.substr(share_prefix.size());
    else if (n > 0 && arg == kShareFlag && n + 1 < argc)
      ctx.share_service = argv[++n];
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
