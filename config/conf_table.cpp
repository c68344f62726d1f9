#include "config/conf_table.h"

#include <json/reader.h>

#include <cstdlib>
#include <cstring>

#include "host/json_text.h"
#include "host/log.h"
#include "platform/window.h"
#include "shm/shared_mem.h"

namespace {

struct ItemRow {
  const char* name;
  const char* description;
  const char* regex;
  int32_t maxValueLength;
  bool readonly;
  int32_t valueKind;
};

// The items shared with the client programs. The separators in the
// SupportMode description are the GBK bytes A1 A2 (U+3001).
const ItemRow kItemRows[] = {
    {"LocalUserClientID", "The 9 digitals ID of local UserClient", "^[0-9]{9}$",
     16, true, CONF_KIND_TEXT},
    {"RemotePassword", "Password to protect local remote access, max length: 32",
     "^.{1,32}$", 40, false, CONF_KIND_TEXT},
    {"UserClientCallBackWin",
     "Handle of callback window in UserClient.exe to receive inform message, in decimal numbers",
     "^[0-9]{1,24}$", 24, true, CONF_KIND_TEXT},
    {"SupportClientCallBackWin",
     "Handle of callback window in SupportClient.exe to receive inform message, in decimal numbers",
     "^[0-9]{1,24}$", 24, true, CONF_KIND_TEXT},
    {"CallerCallBackWin",
     "Handle of callback window in API caller program to receive inform message, in decimal numbers",
     "^[0-9]{1,24}$", 24, false, CONF_KIND_TEXT},
    {"CallBackMsg", "The callback message to send, in decimal numbers", "^[0-9]{1,24}$",
     24, false, CONF_KIND_TEXT},
    {"RemoteModule", "Use which modules", "", 64, true, CONF_KIND_JSON},
    {"CommandParam", "remote command parameter", "", 320, true, CONF_KIND_JSON},
    {"SupportAccount", "Use name and password for support", "", 64, true, CONF_KIND_JSON},
    {"ListenPort", "Listening port of the server", "^[0-9]{1,5}$", 16, true,
     CONF_KIND_TEXT},
    {"SupportClientState", "State of the supportclient", "", 80, true, CONF_KIND_JSON},
    {"UserClientState", "State of the userclient", "", 80, true, CONF_KIND_JSON},
    {"ConnectionStatus", "Connection status to other varnido clients", "", 256, true,
     CONF_KIND_JSON},
    {"SupportMode",
     "Support Run Mode, normal"
     "\xA1\xA2"
     "plugin"
     "\xA1\xA2"
     "sdk",
     "", 8, true, CONF_KIND_TEXT},
};

constexpr const char* kTemporaryDescription = "User Dynamic Create Share Memory";
constexpr int32_t kTemporaryLength = 320;
constexpr int32_t kDefaultCallBackMsg = 5524;  // WM_USER + 4500

// Builds the item for one read of a name outside the table. Its block is
// whatever block of that name exists (a client's, or a table item's whose
// name differs only in letter case); otherwise a new one that vanishes again
// with the item.
std::unique_ptr<CConfItem> TemporaryItem(const std::string& name, int32_t kind) {
  return std::make_unique<CConfItem>(name, "", kTemporaryDescription, kTemporaryLength,
                                     false, kind);
}

// The text of the item's data area: up to its NUL, and never past the end
// of the area, since a value of exactly the area's length has no NUL.
bool ReadItem(const CConfItem& item, std::string& value) {
  if (!item.m_pSharedMem) return false;
  const char* data = item.m_pSharedMem->GetSharedBuf();
  if (data == nullptr) return false;
  value.assign(data, strnlen(data, static_cast<size_t>(item.m_nMaxValueLength)));
  return true;
}

// The C decimal conversion in 64 bits kept to its low 32 bits, so that a
// window handle above 2^31, which a program publishes in unsigned decimal,
// comes out as the same 32 bits (a 32-bit long would stop at 2^31 - 1).
int32_t TextToInt32(const std::string& text) {
  const long long number = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int32_t>(static_cast<uint32_t>(number));
}

bool ParseJsonText(const std::string& text, Json::Value& value) {
  // The settings of the classic Json::Reader, except that comments are
  // skipped rather than kept with the values: nothing here writes them out.
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["allowComments"] = true;
  builder["allowTrailingCommas"] = false;
  builder["strictRoot"] = false;
  builder["allowDroppedNullPlaceholders"] = false;
  builder["allowNumericKeys"] = false;
  builder["allowSingleQuotes"] = false;
  builder["stackLimit"] = 1000;
  builder["failIfExtra"] = false;
  builder["rejectDupKeys"] = false;
  builder["allowSpecialFloats"] = false;
  builder["skipBom"] = false;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value parsed;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &parsed, &errors)) return false;
  value = parsed;
  return true;
}

}  // namespace

CConfTable::CConfTable() {
  for (const ItemRow& row : kItemRows) {
    m_Items[row.name] = std::make_unique<CConfItem>(
        row.name, row.regex, row.description, row.maxValueLength, row.readonly,
        row.valueKind);
  }
}

CConfTable::~CConfTable() {
  for (auto& entry : m_Items) entry.second.reset();
  m_Items.clear();
}

CConfItem* CConfTable::Find(const std::string& name) const {
  if (name.empty()) return nullptr;
  auto it = m_Items.find(name);
  return it == m_Items.end() ? nullptr : it->second.get();
}

bool CConfTable::SetConfig(const std::string& name, const std::string& value, bool force,
                           std::string* message) {
  CConfItem* item = Find(name);
  if (item == nullptr) {
    if (message) *message = "Un-supported config item!";
    return false;
  }
  if (!force && item->m_bReadonly) {
    if (message) *message = "Can not change readonly item!";
    return false;
  }
  if (!item->m_sValidValueRegex.empty() &&
      !MatchRegex(item->m_sValidValueRegex.c_str(), value.c_str())) {
    if (message) *message = "Invalid config value!";
    return false;
  }
  return StoreValue(*item, value);
}

bool CConfTable::SetConfigInternal(const std::string& name, const std::string& value) {
  return SetConfig(name, value, true, nullptr);
}

bool CConfTable::SetConfigUnchecked(const std::string& name, const std::string& value) {
  CConfItem* item = Find(name);
  return item != nullptr && StoreValue(*item, value);
}

bool CConfTable::StoreValue(CConfItem& item, const std::string& value) {
  // The value is written as a C string, so that is the length that counts.
  // A value longer than the area is refused whole rather than cut: a cut
  // JSON document would no longer parse, and a cut number would be another
  // number. The check comes before the notification so that the caller is
  // never told of a change that did not happen.
  const size_t area = static_cast<size_t>(item.m_nMaxValueLength);
  const char* text = value.c_str();
  if (strnlen(text, area + 1) > area) {
    WriteLog("Value for %s is too long, not written\n", item.m_sName.c_str());
    return false;
  }

  NotifyCaller(item.m_sName);

  if (!item.m_pSharedMem) return false;
  char* data = item.m_pSharedMem->GetSharedBuf();
  if (data == nullptr) {
    WriteLog("GetSharedBuf for %s returned NULL\n", item.m_sName.c_str());
    return false;
  }
  // Zero bytes follow a shorter value to the end of the area; a value of
  // exactly the area's length fills it without terminator.
  std::strncpy(data, text, area);
  return true;
}

void CConfTable::NotifyCaller(const std::string& name) {
  int32_t window = 0;
  GetConfigNumber("CallerCallBackWin", window);
  if (window == 0) return;

  int32_t message = kDefaultCallBackMsg;
  GetConfigNumber("CallBackMsg", message);

  uint32_t wparam = 0;
  if (name == "SupportClientState") {
    wparam = 1;
  } else if (name == "UserClientState") {
    wparam = 2;
  } else if (name == "ConnectionStatus") {
    wparam = 3;
  } else {
    return;
  }
  plat::PostWindowMessage(static_cast<plat::WindowHandle>(window),
                          static_cast<uint32_t>(message), wparam, 0);
}

bool CConfTable::GetConfigString(const std::string& name, std::string& value) {
  if (const CConfItem* item = Find(name)) return ReadItem(*item, value);
  std::unique_ptr<CConfItem> temporary = TemporaryItem(name, CONF_KIND_TEXT);
  return ReadItem(*temporary, value);
}

bool CConfTable::GetConfigNumber(const std::string& name, int32_t& number) {
  if (name.empty()) return false;
  std::string text;
  if (!GetConfigString(name, text) || text.empty()) return false;
  number = TextToInt32(text);
  return true;
}

bool ParseJsonItem(const std::string& text, Json::Value& value) {
  Json::Value parsed;
  if (!ParseJsonText(text, parsed) || parsed.size() == 0) return false;
  value = std::move(parsed);
  return true;
}

bool CConfTable::ReadJsonItemText(const std::string& name, std::string& text) {
  if (const CConfItem* item = Find(name)) return ReadItem(*item, text);
  std::unique_ptr<CConfItem> temporary = TemporaryItem(name, CONF_KIND_JSON);
  return ReadItem(*temporary, text);
}

bool CConfTable::GetConfigJson(const std::string& name, Json::Value& value) {
  std::string text;
  return ReadJsonItemText(name, text) && ParseJsonItem(text, value);
}

bool CConfTable::GetConfigJsonText(const std::string& name, std::string& compact) {
  std::string text;
  return ReadJsonItemText(name, text) && m_JsonText.Get(text, compact);
}

bool CJsonItemText::Get(const std::string& text, std::string& compact) {
  if (!m_bValid || text != m_sSource) {
    Json::Value parsed;
    m_bFound = ParseJsonItem(text, parsed);
    m_sCompact.clear();
    if (m_bFound) {
      m_sCompact = CompactJson(parsed);
      m_sCompact.pop_back();  // the line end
    }
    m_sSource = text;
    m_bValid = true;
  }
  if (m_bFound) compact = m_sCompact;
  return m_bFound;
}

int32_t CConfTable::GetConfigKind(const std::string& name) const {
  const CConfItem* item = Find(name);
  return item ? item->m_nValueKind : 0;
}

void CConfTable::ListConfig(Json::Value& array) const {
  for (const auto& entry : m_Items) array.append(ItemToJson(*entry.second));
}
