// Single library events on an event base: the signal handlers that end the
// main loop and the one-shot timer of the delayed quit.
#pragma once

#include <cstdint>

struct event;
struct event_base;
struct timeval;

// One library event, armed from construction to destruction. Owns the event;
// for read or write events it also owns the socket.
class CKTEvent {
 public:
  CKTEvent(const CKTEvent&) = delete;
  CKTEvent& operator=(const CKTEvent&) = delete;

  // Called on the loop's thread when the event fires.
  virtual void OnEvent(int fd, short events) = 0;

  // True when the library event was created (it may still have failed to arm).
  bool HasEvent() const { return m_pEvent != nullptr; }

 protected:
  // Creates and arms the event for (fd, events) on base, with an optional
  // time span. A failed creation leaves the object without event; a failed
  // arming is logged.
  CKTEvent(event_base* base, int fd, short events, const timeval* timeout);
  ~CKTEvent();

 private:
  static void DispatchEvent(int fd, short events, void* arg);

  event* m_pEvent = nullptr;
  int m_nFd = -1;
  uint16_t m_nEvents = 0;
};

// Ends the loop of its base on every delivery of one signal.
class CSignalHandler final : public CKTEvent {
 public:
  CSignalHandler(int signalNumber, event_base* base);
  ~CSignalHandler() = default;
  void OnEvent(int fd, short events) override;

 private:
  event_base* m_pBase;
};

// Fires once, after the time span, and calls the callback with the user
// data. Without a time span it never fires.
class CTimerEvent final : public CKTEvent {
 public:
  using Callback = void (*)(void* userData);
  CTimerEvent(event_base* base, const timeval* timeout, Callback callback,
              void* userData);
  ~CTimerEvent() = default;
  void OnEvent(int fd, short events) override;

 private:
  Callback m_pfnCallback = nullptr;
  void* m_pUserData = nullptr;
};
