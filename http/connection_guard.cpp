#include "http/connection_guard.h"

#include <algorithm>
#include <cstring>

#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/listener.h>

#include "platform/system.h"

namespace {

timeval ToTimeval(CConnectionGuard::Clock::duration d) {
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
  timeval tv;
  tv.tv_sec = static_cast<decltype(tv.tv_sec)>(us / 1000000);
  tv.tv_usec = static_cast<decltype(tv.tv_usec)>(us % 1000000);
  return tv;
}

// The library has freed its connection: it clears the callbacks of the
// connection's bufferevent when it lets go of it (our reference keeps the
// object itself alive).
bool FreedByLibrary(bufferevent* bev) {
  bufferevent_data_cb readcb = nullptr, writecb = nullptr;
  bufferevent_event_cb eventcb = nullptr;
  void* arg = nullptr;
  bufferevent_getcb(bev, &readcb, &writecb, &eventcb, &arg);
  return readcb == nullptr && writecb == nullptr && eventcb == nullptr;
}

// The listener hands its error callback the library's own argument, not
// ours: the guard of each watched listener is found here.
std::unordered_map<evconnlistener*, CConnectionGuard*>& GuardOfListener() {
  static std::unordered_map<evconnlistener*, CConnectionGuard*> guards;
  return guards;
}

}  // namespace

CConnectionGuard::CConnectionGuard(event_base* base, evhttp* http,
                                   const Limits& limits)
    : m_Limits(limits) {
  m_pSweep = event_new(base, -1, EV_PERSIST, &CConnectionGuard::OnSweep, this);
  m_pAcceptResume = event_new(base, -1, 0, &CConnectionGuard::OnAcceptResume, this);
  evhttp_set_bevcb(http, &CConnectionGuard::MakeConnection, this);
}

CConnectionGuard::~CConnectionGuard() {
  if (m_pListener) GuardOfListener().erase(m_pListener);
  if (m_pSweep) event_free(m_pSweep);
  if (m_pAcceptResume) event_free(m_pAcceptResume);
  for (Entry& entry : m_Connections) bufferevent_decref(entry.bev);
}

void CConnectionGuard::WatchListener(evhttp_bound_socket* socket) {
  m_pListener = socket ? evhttp_bound_socket_get_listener(socket) : nullptr;
  if (!m_pListener) return;
  GuardOfListener()[m_pListener] = this;
  evconnlistener_set_error_cb(m_pListener, &CConnectionGuard::OnAcceptError);
}

// The library asks for the bufferevent of each connection it accepts. It is
// made without close-on-free: the library then closes the socket itself the
// moment it frees the connection, while the reference kept here holds only
// the small bufferevent object until the next sweep.
bufferevent* CConnectionGuard::MakeConnection(event_base* base, void* arg) {
  auto* guard = static_cast<CConnectionGuard*>(arg);
  if (guard->m_Connections.size() >= guard->m_Limits.maxConnections) {
    guard->Sweep(false);
    if (guard->m_Index.size() >= guard->m_Limits.maxConnections) {
      // The closed connection's descriptor is freed only when the library
      // sees it end, on the loop's next turn: accepting pauses until then,
      // or one burst of new connections would run past the cap (and the
      // descriptor limit).
      guard->CloseOldestWaiting(1);
      guard->PauseAccepting();
    }
  }
  bufferevent* bev = bufferevent_socket_new(base, -1, 0);
  if (!bev) return nullptr;
  bufferevent_incref(bev);
  // The library has not made the connection yet: it is looked at on the
  // loop's next turn (with a reference of its own).
  const timeval now = {0, 0};
  bufferevent_incref(bev);
  if (event_base_once(base, -1, EV_TIMEOUT, &CConnectionGuard::OnAccepted, bev, &now) != 0)
    bufferevent_decref(bev);
  guard->m_Connections.push_back(
      Entry{bev, Clock::now() + guard->m_Limits.requestDeadline, false});
  guard->m_Index.emplace(bev, std::prev(guard->m_Connections.end()));
  guard->ArmSweep();
  return bev;
}

// The reference kept here outlives the library's, and libevent does not
// disarm a socket bufferevent that is freed while another reference exists:
// its events would stay armed on the socket the library closes, which a
// select() loop (Windows) cannot wait on. So the bufferevent stops watching
// its socket when the library closes the connection: through the
// connection's close callback (the library hands each connection's
// bufferevent its connection as callback argument), or here at once when the
// library was quicker.
void CConnectionGuard::OnAccepted(evutil_socket_t, short, void* arg) {
  bufferevent* bev = static_cast<bufferevent*>(arg);
  bufferevent_data_cb readcb = nullptr, writecb = nullptr;
  bufferevent_event_cb eventcb = nullptr;
  void* connection = nullptr;
  bufferevent_getcb(bev, &readcb, &writecb, &eventcb, &connection);
  if (FreedByLibrary(bev))
    bufferevent_disable(bev, EV_READ | EV_WRITE);
  else if (connection)
    evhttp_connection_set_closecb(static_cast<evhttp_connection*>(connection),
                                  &CConnectionGuard::OnLibraryClose, nullptr);
  bufferevent_decref(bev);
}

void CConnectionGuard::OnLibraryClose(evhttp_connection* evcon, void*) {
  bufferevent* bev = evhttp_connection_get_bufferevent(evcon);
  if (bev) bufferevent_disable(bev, EV_READ | EV_WRITE);
}

void CConnectionGuard::OnReplied(bufferevent* bev) {
  auto found = m_Index.find(bev);
  if (found == m_Index.end()) return;
  List::iterator it = found->second;
  it->deadline = Clock::now() + m_Limits.requestDeadline;
  m_Connections.splice(m_Connections.end(), m_Connections, it);
}

void CConnectionGuard::OnLoopHeld(Clock::duration held, int idleTimeoutSeconds) {
  const timeval idle = {idleTimeoutSeconds, 0};
  for (Entry& entry : m_Connections) {
    if (entry.closing || FreedByLibrary(entry.bev)) continue;
    entry.deadline += held;
    bufferevent_set_timeouts(entry.bev, &idle, &idle);
  }
}

size_t CConnectionGuard::OpenConnections() {
  Sweep(false);
  return m_Connections.size();
}

void CConnectionGuard::OnSweep(evutil_socket_t, short, void* arg) {
  static_cast<CConnectionGuard*>(arg)->Sweep(true);
}

void CConnectionGuard::Sweep(bool enforce) {
  const Clock::time_point now = Clock::now();
  for (auto it = m_Connections.begin(); it != m_Connections.end();) {
    auto next = std::next(it);
    if (FreedByLibrary(it->bev))
      Release(it);
    else if (enforce && !it->closing && now >= it->deadline)
      Close(*it);
    it = next;
  }
  if (m_Connections.empty() && m_bSweepArmed) {
    event_del(m_pSweep);
    m_bSweepArmed = false;
  }
}

size_t CConnectionGuard::CloseOldestWaiting(size_t count) {
  // Oldest first: the front has waited longest since opening or its reply.
  size_t closed = 0;
  for (Entry& entry : m_Connections) {
    if (closed == count) break;
    if (entry.closing || FreedByLibrary(entry.bev)) continue;
    Close(entry);
    ++closed;
  }
  return closed;
}

// The socket is shut down, not closed: the library sees the connection end
// and frees it through its own path; the descriptor stays the library's to
// close.
void CConnectionGuard::Close(Entry& entry) {
  entry.closing = true;
  const evutil_socket_t fd = bufferevent_getfd(entry.bev);
  if (fd >= 0) plat::ShutdownConnection(static_cast<intptr_t>(fd));
}

void CConnectionGuard::Release(List::iterator it) {
  m_Index.erase(it->bev);
  bufferevent_decref(it->bev);
  m_Connections.erase(it);
}

void CConnectionGuard::ArmSweep() {
  if (m_bSweepArmed || !m_pSweep) return;
  const timeval interval = ToTimeval(m_Limits.sweepInterval);
  m_bSweepArmed = event_add(m_pSweep, &interval) == 0;
}

void CConnectionGuard::OnAcceptError(evconnlistener* listener, void*) {
  const int error = EVUTIL_SOCKET_ERROR();
  auto found = GuardOfListener().find(listener);
  if (found == GuardOfListener().end()) return;
  CConnectionGuard* guard = found->second;
  unsigned heldBack = 0;
  if (!plat::IsOutOfDescriptors(error)) {
    if (guard->m_PauseLog.Allow(&heldBack))
      WriteLog("Accepting a connection failed: %s\n",
               evutil_socket_error_to_string(error));
    return;
  }
  // Out of descriptors: retrying at once would spin. Pause, and make room by
  // closing an eighth of the connections that wait for a request, the oldest
  // first: a caller queued behind a flood of idle connections then gets in
  // within moments rather than one connection at a time. The line about it
  // is written when accepting resumes: until the closed connections are
  // freed, not even the log can be opened.
  guard->Sweep(false);
  guard->CloseOldestWaiting(std::max<size_t>(1, guard->m_Connections.size() / 8));
  ++guard->m_nPauses;
  guard->PauseAccepting();
}

void CConnectionGuard::PauseAccepting() {
  if (!m_pListener || !m_pAcceptResume) return;
  evconnlistener_disable(m_pListener);
  const timeval pause = ToTimeval(m_nPauses > 0 ? m_Limits.acceptPause : Clock::duration::zero());
  event_add(m_pAcceptResume, &pause);
}

void CConnectionGuard::OnAcceptResume(evutil_socket_t, short, void* arg) {
  auto* guard = static_cast<CConnectionGuard*>(arg);
  guard->Sweep(false);
  unsigned heldBack = 0;
  if (guard->m_nPauses > 0 && guard->m_PauseLog.Allow(&heldBack)) {
    WriteLog("Out of descriptors with %lu connections open: accepting paused %u times\n",
             static_cast<unsigned long>(guard->m_Connections.size()), guard->m_nPauses);
    guard->m_nPauses = 0;
  }
  if (guard->m_pListener) evconnlistener_enable(guard->m_pListener);
}
