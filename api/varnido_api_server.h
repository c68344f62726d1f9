// CVarnidoAPIServer: the HTTP server of the API, with its route table,
// session keys, configuration table and quit timer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/conf_table.h"
#include "http/http_server.h"

class CTimerEvent;

// True while the last system initialisation has completed successfully.
extern bool g_bSystemInit;

class CVarnidoAPIServer : public CHTTPServer {
 public:
  // Binds (see CHTTPServer), builds the configuration table and, when the
  // bind succeeded, reads the settings and registers the eleven routes.
  CVarnidoAPIServer(event_base* base, uint16_t port);
  ~CVarnidoAPIServer() override;

  // Session keys: the MD5 of "_<secret>_<window>_" as 32 lowercase hex
  // digits, the window being the time divided by the period. Empty when the
  // secret is empty.
  std::string MakeSessionKey(bool previous) const;
  // Accepts the key of the current or the previous window; any key when the
  // secret is empty; no key at all when the settings file is broken.
  bool CheckSessionKey(const std::string& key) const;
  // The period in decimal.
  std::string GetExpiresText() const;

  CConfTable& ConfTable() { return m_ConfTable; }

  // The quit timer's callback: ends clients that still run, then the loop.
  static void OnServerQuitTimer(void* server);

  // Replaces the clock of the session keys (seconds since 1970), for tests.
  static void SetClockForTesting(int64_t (*now)());

 private:
  friend struct ApiHandlers;

  std::string m_sServerSecureKey;
  bool m_bKeysRefused = false;  // the settings file is broken: fail closed
  struct KeyCacheEntry {
    bool valid = false;
    uint32_t window = 0;
    std::string key;
  };
  mutable KeyCacheEntry m_KeyCache[2];  // the keys of the last two windows asked for
  mutable int m_nNextKeyCacheSlot = 0;
  int32_t m_nSessionKeyExpire = 7200;
  std::unique_ptr<CTimerEvent> m_pServerQuitTimer;
  std::vector<std::unique_ptr<CTimerEvent>> m_RetiredQuitTimers;  // of earlier quits
  CConfTable m_ConfTable;
  std::string m_sAgentInitURL;    // look-up URL of system initialisation
  std::string m_sAgentVerifyURL;  // look-up URL of agent verification
  std::string m_sListReply;       // the reply of /apiListAllConfig, once written
};
