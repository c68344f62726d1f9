#include "common/client_common.h"

#include <csignal>
#include <cstring>

#include "host/json_text.h"
#include "platform/process.h"
#include "shm/shared_mem.h"

namespace {

constexpr int kTickMs = 250;

volatile std::sig_atomic_t g_nEndSignal = 0;

void OnEndSignal(int signal) { g_nEndSignal = signal; }

// The compact form without its line end: item values and journal lines are
// single lines.
std::string OneLine(const Json::Value& value) {
  std::string text = CompactJson(value);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string MemberText(const Json::Value& doc, const char* key) {
  const Json::Value& member = doc[key];
  return member.isString() ? member.asString() : std::string();
}

}  // namespace

bool CClientItems::Write(const std::string& name, const std::string& text) {
  CConfItem* item = m_Table.Find(name);
  if (item == nullptr || !item->m_pSharedMem) return false;
  char* area = item->m_pSharedMem->GetSharedBuf();
  const size_t size = item->m_pSharedMem->GetSize();
  if (area == nullptr || text.size() > size) return false;
  std::memcpy(area, text.data(), text.size());
  std::memset(area + text.size(), 0, size - text.size());
  return true;
}

std::string CClientItems::Read(const std::string& name) {
  std::string value;
  if (!m_Table.GetConfigString(name, value)) return std::string();
  return value;
}

bool CClientItems::ReadJson(const std::string& name, Json::Value& value) {
  return m_Table.GetConfigJson(name, value);
}

size_t CClientItems::AreaSize(const std::string& name) const {
  CConfItem* item = m_Table.Find(name);
  return item != nullptr && item->m_pSharedMem ? item->m_pSharedMem->GetSize() : 0;
}

std::string StateDocument(const std::string& state) {
  Json::Value doc(Json::objectValue);
  doc["State"] = state;
  return OneLine(doc);
}

CStandinClient::CStandinClient(Names names)
    : m_Names(std::move(names)), m_Journal(m_Names.program) {}

bool CStandinClient::Open() {
  // The system gives the window its handle; the item publishes it.
  m_pWindow = std::make_unique<plat::MessageWindow>();
  if (!m_pWindow->ok()) {
    m_Journal.Write("window failed");
    return false;
  }
  if (!m_Items.Write(m_Names.windowItem, std::to_string(m_pWindow->handle()))) {
    m_Journal.Write("item " + m_Names.windowItem + " failed");
    return false;
  }
  return true;
}

void CStandinClient::SetState(const std::string& state) {
  const std::string doc = StateDocument(state);
  // Rewritten whenever the block differs, so the state survives someone
  // else clearing the item.
  if (m_Items.Read(m_Names.stateItem) != doc) m_Items.Write(m_Names.stateItem, doc);
  if (state != m_sState) m_Journal.Write("state " + state);
  m_sState = state;
}

int CStandinClient::Run(const std::function<void()>& tick) {
  std::signal(SIGTERM, OnEndSignal);
  std::signal(SIGINT, OnEndSignal);
  while (g_nEndSignal == 0) {
    plat::WindowMessage message;
    if (m_pWindow && m_pWindow->Receive(&message, kTickMs)) {
      m_Journal.Write("message " + std::to_string(message.msg) +
                      " wparam=" + std::to_string(message.wparam));
      if (message.msg == kClientCommandMessage && HandleCommand()) break;
      // How programs are asked to end where signals do not reach them.
      if (message.msg == plat::kCloseMessage) break;
    }
    if (tick) tick();
  }
  if (g_nEndSignal != 0) m_Journal.Write("signal " + std::to_string(g_nEndSignal));
  Shutdown();
  return 0;
}

bool CStandinClient::HandleCommand() {
  // The document, not the wParam, says what to do: the wParam only wakes
  // the client.
  Json::Value doc;
  if (!m_Items.ReadJson("CommandParam", doc) || !doc.isObject()) {
    m_Journal.Write("command unreadable");
    return false;
  }
  m_Journal.Write("command " + OneLine(doc));
  const std::string command = MemberText(doc, "command");
  const std::string param = MemberText(doc, "param");
  if (command == "exit") return true;
  if (command == "connect" || command == "closeremote") {
    Json::Value status(Json::objectValue);
    status["RemoteID"] = param;
    status["Status"] = command == "connect" ? "connected" : "closed";
    if (!m_Items.Write("ConnectionStatus", OneLine(status))) {
      Json::Value error(Json::objectValue);
      error["Status"] = "error";
      m_Items.Write("ConnectionStatus", OneLine(error));
    }
  }
  return false;
}

void CStandinClient::Shutdown() {
  // A newer instance may have registered itself meanwhile (an old one ending
  // late after a restart): its items are left alone.
  const std::string window = m_Items.Read(m_Names.windowItem);
  if (window.empty() || (m_pWindow && window == std::to_string(m_pWindow->handle()))) {
    m_Items.Write(m_Names.windowItem, "");
    m_Items.Write(m_Names.stateItem, "");
  }
  m_pWindow.reset();
  m_Journal.Write("exit");
}
