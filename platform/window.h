// Window messages: the one-way notification channel between the server, the
// client programs and API callers.
#pragma once

#include <cstdint>
#include <cstddef>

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

// The message that asks a program to end (the system's WM_CLOSE). On
// Windows, plat::AskProcessToEnd posts it to the program's windows.
constexpr uint32_t kCloseMessage = 0x0010;

// A window that receives posted messages. Used by the client programs and by
// tests that play an API caller.
class MessageWindow {
 public:
  // Creates the window. The system assigns its handle (handle(), never 0),
  // which the creator publishes for others to post to; ok() tells whether
  // the window exists. Messages are received on the thread that created
  // the window.
  MessageWindow();
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  bool ok() const { return handle_ != 0; }
  WindowHandle handle() const { return handle_; }

  // Waits up to timeout_ms (negative: for ever) for the next message.
  // True with *out filled when one arrived; false on time-out or error.
  bool Receive(WindowMessage* out, int timeout_ms);

 private:
  WindowHandle handle_ = 0;
  intptr_t native_ = -1;  // the backend's own window object
};

}  // namespace plat
