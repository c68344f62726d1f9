// Window messages: the one-way notification channel between the server, the
// client programs and API callers.
#pragma once

#include <cstdint>

namespace plat {

// A window handle as programs publish it in decimal text.
using WindowHandle = uint32_t;

struct WindowMessage {
  uint32_t msg = 0;
  uint32_t wparam = 0;
  uint32_t lparam = 0;
};

// Posts a message to a window and does not wait. True when it was handed to
// the system; a post to a window that does not exist fails silently.
bool PostWindowMessage(WindowHandle window, uint32_t msg, uint32_t wparam,
                       uint32_t lparam);

// A window that receives posted messages. Used by the client programs and by
// tests that play an API caller.
class MessageWindow {
 public:
  // Creates the window under the given handle; ok() tells whether that
  // worked (it fails when the handle is taken).
  explicit MessageWindow(WindowHandle handle);
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  bool ok() const { return fd_ >= 0; }
  WindowHandle handle() const { return handle_; }

  // Waits up to timeout_ms (negative: for ever) for the next message.
  // True with *out filled when one arrived; false on time-out or error.
  bool Receive(WindowMessage* out, int timeout_ms);

 private:
  WindowHandle handle_;
  int fd_ = -1;
};

}  // namespace plat
