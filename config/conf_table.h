// The configuration items shared with the client programs: each item is a
// short text (or JSON document) in a named shared-memory block of its own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <json/value.h>

class CSharedMem;

enum ConfKind : int32_t {
  CONF_KIND_TEXT = 1,  // the block holds plain text
  CONF_KIND_JSON = 2,  // the block holds a JSON document
};

// One configuration item and its block "VNDAPI_<name>".
struct CConfItem {
  // Opens or creates the block at once; a max value length below 1 becomes 32.
  CConfItem(const std::string& name, const std::string& validValueRegex,
            const std::string& description, int32_t maxValueLength,
            bool readonly, int32_t valueKind);
  ~CConfItem();
  CConfItem(const CConfItem&) = delete;
  CConfItem& operator=(const CConfItem&) = delete;

  std::string m_sName;
  std::string m_sValidValueRegex;  // empty: any value is accepted
  std::string m_sDescription;
  int32_t m_nMaxValueLength;       // size of the block's data area
  bool m_bReadonly;                // not writable through the HTTP API
  int32_t m_nValueKind;            // CONF_KIND_TEXT or CONF_KIND_JSON
  std::unique_ptr<CSharedMem> m_pSharedMem;
};

// The description object of an item for the list: "ConfName",
// "ValidValueRegex", "Description", "MaxValueLength", "Readonly", all strings.
Json::Value ItemToJson(const CConfItem& item);

// PCRE match of the whole subject text against the pattern. Logs compile
// errors and misses.
bool MatchRegex(const char* pattern, const char* subject);

// An item's text read as JSON, as GetConfigJson reads it: comments are
// allowed and dropped; true only for a non-empty array or object.
bool ParseJsonItem(const std::string& text, Json::Value& value);

// The compact JSON text (CompactJson without its line end) of item texts read
// by ParseJsonItem. The last text is kept with its result: parsing and
// writing depend on nothing but the text, so a text read again unchanged is
// neither parsed nor written again, and any other text is.
class CJsonItemText {
 public:
  // True exactly when ParseJsonItem is; compact is set only then.
  bool Get(const std::string& text, std::string& compact);

 private:
  bool m_bValid = false;
  bool m_bFound = false;
  std::string m_sSource;
  std::string m_sCompact;
};

class CConfTable {
 public:
  // Builds the fourteen items, opening or creating their blocks.
  CConfTable();
  ~CConfTable();
  CConfTable(const CConfTable&) = delete;
  CConfTable& operator=(const CConfTable&) = delete;

  // The table item of that name (case-sensitive); null for an empty or
  // unknown name.
  CConfItem* Find(const std::string& name) const;

  // Checked write. On a refusal *message (when given) gets "Un-supported
  // config item!", "Can not change readonly item!" or "Invalid config
  // value!" and the result is false. force skips only the read-only check.
  // A value longer than the item's area is refused without a message and
  // the item keeps its value. Notifies the caller's window before writing.
  bool SetConfig(const std::string& name, const std::string& value, bool force,
                 std::string* message = nullptr);
  // The server's own write: SetConfig with force and no message.
  bool SetConfigInternal(const std::string& name, const std::string& value);

  // Text of the item's block. A name outside the table is read through a
  // temporary block of that name. False when no block could be read.
  bool GetConfigString(const std::string& name, std::string& value);
  // The text converted as a decimal number (strtol). False for an empty
  // name, an unreadable or an empty item; number is then left unchanged.
  bool GetConfigNumber(const std::string& name, int32_t& number);
  // The text parsed as JSON; true only for a non-empty array or object.
  bool GetConfigJson(const std::string& name, Json::Value& value);
  // The same value as compact JSON text (CompactJson without its line end),
  // true exactly when GetConfigJson is (see CJsonItemText).
  bool GetConfigJsonText(const std::string& name, std::string& compact);
  // CONF_KIND_TEXT or CONF_KIND_JSON for a table item, 0 otherwise.
  int32_t GetConfigKind(const std::string& name) const;
  // Appends the description object of every item, in name order.
  void ListConfig(Json::Value& array) const;

 private:
  // ResetForInit clears "CallerCallBackWin", which no regex-checked write can.
  friend void ResetForInit(CConfTable& table, uint16_t port);

  // SetConfigInternal without the regex check: the length check, the
  // notification and the write. False for an unknown name.
  bool SetConfigUnchecked(const std::string& name, const std::string& value);
  // The steps after validation: refuses (and logs) a value longer than the
  // item's area, notifies the caller, then writes. False when nothing was
  // written.
  bool StoreValue(CConfItem& item, const std::string& value);
  void NotifyCaller(const std::string& name);

  // The item text and the whole data path reads it as: the only thing the
  // result depends on.
  bool ReadJsonItemText(const std::string& name, std::string& text);

  std::map<std::string, std::unique_ptr<CConfItem>> m_Items;
  CJsonItemText m_JsonText;
};
