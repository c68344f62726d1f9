/*
 * Builds configuration items, each owning a shared-memory block named after the item and sized to
 * its value length, and describes an item as a JSON object of text fields.
 */
#include <cstdio>

#include "config/conf_table.h"
#include "shm/shared_mem.h"

// A length below 1, such as 0 or -5, is stored as 32.
CConfItem::CConfItem(const std::string& name, const std::string& validValueRegex,
                     const std::string& description, int32_t maxValueLength,
                     bool readonly, int32_t valueKind)
    : m_sName(name),
      m_sValidValueRegex(validValueRegex),
      m_sDescription(description),
      m_nMaxValueLength(maxValueLength < 1 ? 32 : maxValueLength),
      m_bReadonly(readonly),
      m_nValueKind(valueKind),
      m_pSharedMem(std::make_unique<CSharedMem>(
          "VNDAPI_" + name, static_cast<size_t>(m_nMaxValueLength))) {}

CConfItem::~CConfItem() = default;

Json::Value ItemToJson(const CConfItem& item) {
  // Sixteen bytes hold any unsigned decimal. The length and the read-only flag go out as text,
  // such as "320" and "false", and the value kind is left out.
  char length[16];
  std::snprintf(length, sizeof length, "%u",
                static_cast<unsigned>(item.m_nMaxValueLength));
  Json::Value object(Json::objectValue);
  object["ConfName"] = item.m_sName;
  object["ValidValueRegex"] = item.m_sValidValueRegex;
  object["Description"] = item.m_sDescription;
  object["MaxValueLength"] = length;
  object["Readonly"] = item.m_bReadonly ? "true" : "false";
  return object;
}
