/*
 * Wraps libevent events in objects. The base constructor creates and adds the event with itself as
 * the callback argument, and DispatchEvent forwards each firing to the virtual OnEvent. The signal
 * handler stops its loop, and the timer calls a plain callback with its user data. The destructor
 * frees the event and closes the descriptor of read or write events.
 */
#include "host/events.h"

#include <event2/event.h>
#include <event2/util.h>

#include "host/log.h"

CKTEvent::CKTEvent(event_base* base, int fd, short events, const timeval* timeout)
    : m_nFd(fd), m_nEvents(static_cast<uint16_t>(events)) {
  // With no base, or when event_new fails, the object holds no event and never fires.
  if (!base) return;
  m_pEvent = event_new(base, fd, events, &CKTEvent::DispatchEvent, this);
  if (!m_pEvent) return;
  if (event_add(m_pEvent, timeout) == -1) WriteLog("event_add() failed\n");
}

CKTEvent::~CKTEvent() {
  if (m_pEvent) {
    event_free(m_pEvent);
    m_pEvent = nullptr;
  }
  // Only read or write events own their descriptor; a signal number or the timer's -1 is never
  // closed.
  if ((m_nEvents & (EV_READ | EV_WRITE)) && m_nFd > 0) {
    evutil_closesocket(m_nFd);
    m_nFd = -1;
  }
}

void CKTEvent::DispatchEvent(int fd, short events, void* arg) {
  if (arg) static_cast<CKTEvent*>(arg)->OnEvent(fd, events);
}

CSignalHandler::CSignalHandler(int signalNumber, event_base* base)
    : CKTEvent(base, signalNumber, EV_SIGNAL | EV_PERSIST, nullptr), m_pBase(base) {}

void CSignalHandler::OnEvent(int, short) {
  WriteLog("End event loop due to signal!\n");
  if (m_pBase) event_base_loopbreak(m_pBase);
}

CTimerEvent::CTimerEvent(event_base* base, const timeval* timeout, Callback callback,
                         void* userData)
    : CKTEvent(base, -1, EV_TIMEOUT, timeout) {
  // A timer added with no timeout never fires, so this is only logged.
  if (!timeout)
    WriteLog("Time " "specifi" "cation for time event is NULL, so there will be no timer\n");
  m_pfnCallback = callback;
  m_pUserData = userData;
}

void CTimerEvent::OnEvent(int, short) {
  if (m_pfnCallback) m_pfnCallback(m_pUserData);
}
