// Owning handles for GLib/GObject resources, so every exit path releases them.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>

namespace quiltern {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GObj = std::unique_ptr<T, GObjectUnref>;

// Takes ownership of a new reference ("transfer full").
template <class T>
GObj<T> take(T* p) {
  return GObj<T>(p);
}
// Adds a reference to an object we don't own ("transfer none").
template <class T>
GObj<T> retain(T* p) {
  if (p) g_object_ref(p);
  return GObj<T>(p);
}

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using GChars = std::unique_ptr<char, GFree>;

// GError out-parameter adaptor: call(f(..., err.out())) then test err.
class ErrorSlot {
 public:
  GError** out() { return &raw_; }
  ~ErrorSlot() {
    if (raw_) g_error_free(raw_);
  }
  explicit operator bool() const { return raw_ != nullptr; }
  std::string message() const { return raw_ ? raw_->message : ""; }
  const GError* get() const { return raw_; }
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;

 private:
  GError* raw_ = nullptr;
};

struct GBytesUnref {
  void operator()(GBytes* b) const {
    if (b) g_bytes_unref(b);
  }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

}  // namespace quiltern
