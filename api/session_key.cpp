#include <ctime>

#include "api/handlers.h"
#include "api/md5.h"
#include "api/varnido_api_server.h"

namespace {

int64_t SystemClock() { return static_cast<int64_t>(std::time(nullptr)); }
int64_t (*g_pfnNow)() = &SystemClock;

}  // namespace

void CVarnidoAPIServer::SetClockForTesting(int64_t (*now)()) {
  g_pfnNow = now ? now : &SystemClock;
}

std::string CVarnidoAPIServer::MakeSessionKey(bool previous) const {
  if (m_sServerSecureKey.empty() || m_bKeysRefused) return std::string();
  int64_t now = g_pfnNow();
  if (previous) now -= m_nSessionKeyExpire;
  const uint32_t window = static_cast<uint32_t>(now / m_nSessionKeyExpire);
  // A key changes once a period, so the last two are kept rather than
  // digested again on every request.
  for (const KeyCacheEntry& entry : m_KeyCache)
    if (entry.valid && entry.window == window) return entry.key;
  const std::string key =
      Md5Hex("_" + m_sServerSecureKey + "_" + std::to_string(window) + "_");
  if (key.empty()) return key;
  KeyCacheEntry& slot = m_KeyCache[m_nNextKeyCacheSlot];
  m_nNextKeyCacheSlot = (m_nNextKeyCacheSlot + 1) % 2;
  slot = KeyCacheEntry{true, window, key};
  return key;
}

bool CVarnidoAPIServer::CheckSessionKey(const std::string& key) const {
  if (m_bKeysRefused) return false;
  if (m_sServerSecureKey.empty()) return true;
  // With a secret, a key is never empty: an empty one means the digest
  // could not be made, and must not let an empty key through.
  const std::string current = MakeSessionKey(false);
  if (current.empty()) return false;
  return key == current || key == MakeSessionKey(true);
}

std::string CVarnidoAPIServer::GetExpiresText() const {
  return std::to_string(m_nSessionKeyExpire);
}

bool RejectSessionKey(const CVarnidoAPIServer& server, const CQueryParams& params,
                      evhttp_request* req) {
  if (server.CheckSessionKey(params.Get("SessionKey"))) return false;
  CHTTPServer::SendCodeReply(req, "3", kInvalidSessionKey);
  return true;
}
