// CConnectionGuard: keeps the server's connections within bounds. Every
// connection must complete a request within a deadline of its opening or of
// its last reply (one that trickles a header byte now and then gets no more
// time than one that sends nothing); the number of connections is capped, the
// oldest connection waiting for a request making room for a new one; and
// when the process runs out of descriptors, accepting pauses instead of
// failing in a loop.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>

#include <event2/util.h>

#include "host/log.h"

struct bufferevent;
struct event;
struct event_base;
struct evconnlistener;
struct evhttp;
struct evhttp_bound_socket;
struct evhttp_connection;

class CConnectionGuard {
 public:
  using Clock = std::chrono::steady_clock;

  struct Limits {
    // No legitimate caller comes near it: a page, a few programs and a
    // benchmark of 200 connections fit with room to spare. The server
    // lowers it where the descriptor limit is low.
    size_t maxConnections = 512;
    // From opening, or from the last reply, to a complete request.
    Clock::duration requestDeadline = std::chrono::seconds(10);
    // How often deadlines are checked and freed connections let go.
    Clock::duration sweepInterval = std::chrono::milliseconds(500);
    // How long accepting pauses when descriptors run out.
    Clock::duration acceptPause = std::chrono::milliseconds(50);
  };

  // Makes every new connection of `http` go through this guard.
  CConnectionGuard(event_base* base, evhttp* http, const Limits& limits);
  ~CConnectionGuard();
  CConnectionGuard(const CConnectionGuard&) = delete;
  CConnectionGuard& operator=(const CConnectionGuard&) = delete;

  // Pauses the listener instead of retrying while descriptors are exhausted.
  void WatchListener(evhttp_bound_socket* socket);

  // The connection has been answered: its deadline starts anew.
  void OnReplied(bufferevent* bev);

  // The loop was held for `held` by a handler: the time it was held does not
  // count against any connection, and the library's own idle timers of every
  // connection restart (they would otherwise close connections whose
  // requests arrived while the loop was held).
  void OnLoopHeld(Clock::duration held, int idleTimeoutSeconds);

  // Connections open now (for tests and figures).
  size_t OpenConnections();

 private:
  struct Entry {
    bufferevent* bev;
    Clock::time_point deadline;
    bool closing;
  };
  using List = std::list<Entry>;

  static bufferevent* MakeConnection(event_base* base, void* guard);
  static void OnAccepted(evutil_socket_t fd, short what, void* bev);
  static void OnLibraryClose(evhttp_connection* evcon, void* unused);
  static void OnSweep(evutil_socket_t fd, short what, void* guard);
  static void OnAcceptError(evconnlistener* listener, void* guard);
  static void OnAcceptResume(evutil_socket_t fd, short what, void* guard);

  // Lets go of connections the library has freed; with `enforce`, closes
  // those past their deadline.
  void Sweep(bool enforce);
  // Closes up to `count` connections that have waited longest for a
  // request; returns how many.
  size_t CloseOldestWaiting(size_t count);
  void Close(Entry& entry);
  // Stops accepting until the loop's next turn (after running out of
  // descriptors: for acceptPause).
  void PauseAccepting();
  void Release(List::iterator it);
  void ArmSweep();

  Limits m_Limits;
  List m_Connections;  // by last activity, oldest first
  std::unordered_map<bufferevent*, List::iterator> m_Index;
  event* m_pSweep = nullptr;
  bool m_bSweepArmed = false;
  evconnlistener* m_pListener = nullptr;
  event* m_pAcceptResume = nullptr;
  CLogRateLimit m_PauseLog{3, std::chrono::minutes(10)};
  unsigned m_nPauses = 0;  // since the last line about them
};
