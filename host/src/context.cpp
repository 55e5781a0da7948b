/*
 * Builds the program's context from the parsed command line, checks that the embedded start page
 * loads, and puts the web view's storage under the user's data and cache folders, in a folder
 * named after kAppId.
 */
#include "context.h"

#include <glib.h>

#include <stdexcept>
#include <utility>

#include "assets.h"
#include "gobj.h"

namespace quiltern {

AppContext build_context(CommandLine line) {
  AppContext ctx;
  ctx.args = std::move(line.args);
  ctx.automation = line.automation;
  if (const char* env = g_getenv(kShareEnv); env && *env) ctx.share_service = env;
  // The option is applied after the environment variable, so it wins; an empty variable leaves the
  // default.
  if (line.share_service) ctx.share_service = *line.share_service;
  if (!has_asset("/index.html") || !load_asset("/index.html"))
    throw std::runtime_error("the embedded user interface is missing or damaged");
  ctx.data_dir = GChars(g_build_filename(g_get_user_data_dir(), kAppId, nullptr)).get();
  ctx.cache_dir = GChars(g_build_filename(g_get_user_cache_dir(), kAppId, nullptr)).get();
  return ctx;
}

}  // namespace quiltern
