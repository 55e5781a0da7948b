/*
 * Saves, reads and deletes one secret in the Secret Service. Every call matches the same item by
 * the single attribute "app" set to kApp. Each function moves its Reply to the heap and hands the
 * raw pointer to libsecret as callback data. with_reply takes that ownership back in the callback,
 * so each Reply answers or fails once and is then freed. Failures carry only the store's error
 * message, and a missing token is answered as null.
 */
#include "tokens.h"

#include <libsecret/secret.h>

#include <memory>

namespace quiltern {

namespace {

const SecretSchema* schema() {
  // Built once on first use. The value-initialised struct leaves the later attribute entries
  // zeroed, which ends the attribute list after "app".
  static const SecretSchema kSchema = [] {
    SecretSchema s{};
    s.name = "dev.quiltern.ShareToken";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"app", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &kSchema;
}

constexpr const char* kApp = "dev.quiltern";

// The store's own message, never the secret.
std::string store_failure(const ErrorSlot& err) {
  return "the credential store failed: " + err.message();
}

template <class Finish>
void with_reply(GAsyncResult* result, gpointer data, Finish finish) {
  // Reclaims the pointer released at the call site, so the Reply is freed even if finish returns
  // early.
  std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
  finish(result, *reply);
}

}  // namespace

void token_save(const std::string& token, Reply reply) {
  auto pending = std::make_unique<Reply>(std::move(reply));
  secret_password_store(
      schema(), SECRET_COLLECTION_DEFAULT, "Quiltern share token", token.c_str(), nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        with_reply(result, data, [](GAsyncResult* r, Reply& reply) {
          ErrorSlot err;
          if (!secret_password_store_finish(r, err.out()))
            reply.fail(store_failure(err));
          else
            reply.answer(nullptr);
        });
      },
      pending.release(), "app", kApp, nullptr);
}

void token_read(Reply reply) {
  auto pending = std::make_unique<Reply>(std::move(reply));
  secret_password_lookup(
      schema(), nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        with_reply(result, data, [](GAsyncResult* r, Reply& reply) {
          ErrorSlot err;
          // A null result can mean either no stored token or a failure, so the error is checked
          // first.
          gchar* secret = secret_password_lookup_finish(r, err.out());
          if (err) return reply.fail(store_failure(err));
          if (!secret) return reply.answer(nullptr);
          reply.answer(std::string(secret));
          // Freed only after the text has been copied into the answer.
          secret_password_free(secret);
        });
      },
      pending.release(), "app", kApp, nullptr);
}

void token_delete(Reply reply) {
  auto pending = std::make_unique<Reply>(std::move(reply));
  secret_password_clear(
      schema(), nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        with_reply(result, data, [](GAsyncResult* r, Reply& reply) {
          ErrorSlot err;
          // Its return value only tells whether an item was removed. Only the error decides, so
          // deleting an absent token still answers null.
          secret_password_clear_finish(r, err.out());
          if (err) return reply.fail(store_failure(err));
          reply.answer(nullptr);
        });
      },
      pending.release(), "app", kApp, nullptr);
}

}  // namespace quiltern
