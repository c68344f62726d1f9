#include "platform/window.h"

#include <windows.h>

namespace plat {

namespace {

constexpr char kWindowClass[] = "VarnidoMessageWindow";

// Posted messages are taken off the queue by Receive before any dispatch;
// what reaches the procedure (sent messages, WM_CLOSE sent rather than
// posted) gets the default handling, except that closing never destroys
// the window behind its owner's back.
LRESULT CALLBACK WindowProcedure(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_CLOSE) return 0;
  return ::DefWindowProcA(window, msg, wparam, lparam);
}

bool RegisterWindowClass() {
  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = &WindowProcedure;
  window_class.hInstance = ::GetModuleHandleA(nullptr);
  window_class.lpszClassName = kWindowClass;
  return ::RegisterClassA(&window_class) != 0 ||
         ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND AsWindow(intptr_t native) { return reinterpret_cast<HWND>(native); }

}  // namespace

bool PostWindowMessage(WindowHandle window, uint32_t msg, uint32_t wparam,
                       uint32_t lparam) {
  // A null window would post to this thread's own queue.
  if (window == 0) return false;
  return ::PostMessageA(reinterpret_cast<HWND>(static_cast<uintptr_t>(window)), msg, wparam,
                        static_cast<LPARAM>(lparam));
}

// A message-only window (parent HWND_MESSAGE): never shown, not listed among
// the desktop's windows, reachable by its handle. Its messages queue on the
// creating thread.
MessageWindow::MessageWindow() {
  if (!RegisterWindowClass()) return;
  HWND window = ::CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  ::GetModuleHandleA(nullptr), nullptr);
  if (window == nullptr) return;
  native_ = reinterpret_cast<intptr_t>(window);
  // Window handles are 32-bit values, also in 64-bit processes.
  handle_ = static_cast<WindowHandle>(reinterpret_cast<uintptr_t>(window));
}

MessageWindow::~MessageWindow() {
  if (handle_ != 0) ::DestroyWindow(AsWindow(native_));
}

bool MessageWindow::Receive(WindowMessage* out, int timeout_ms) {
  if (handle_ == 0 || out == nullptr) return false;
  const ULONGLONG deadline = ::GetTickCount64() + (timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    MSG message;
    if (::PeekMessageA(&message, AsWindow(native_), 0, 0, PM_REMOVE)) {
      out->msg = message.message;
      out->wparam = static_cast<uint32_t>(message.wParam);
      out->lparam = static_cast<uint32_t>(message.lParam);
      return true;
    }
    DWORD wait = INFINITE;
    if (timeout_ms >= 0) {
      const ULONGLONG now = ::GetTickCount64();
      if (now >= deadline) return false;
      wait = static_cast<DWORD>(deadline - now);
    }
    // Wakes for messages that arrive while waiting, also ones that were
    // already queued but not yet looked at.
    const DWORD woke = ::MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT,
                                                     MWMO_INPUTAVAILABLE);
    if (woke == WAIT_FAILED) return false;
  }
}

}  // namespace plat
