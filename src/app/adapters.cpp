/*
 * Reads USB-serial adapters through a replaceable AdapterSource and turns each enumeration entry
 * into fixed-size text fields. The settings lines, latency lines and a port's latency timer are
 * all built from these fields. ReadAdapterEntry is the common step: it copies the instance id and
 * port name into an AdapterEntry, then cuts vendor, product and serial out of the copied id by
 * position. ScanAdapters reads entries from 0 until the first absent one. The list and latency
 * functions go by the source's own count and skip absent entries.
 */
#include "app/adapters.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

namespace kor {

namespace {
// Set by set_adapter_source and not owned here; while non-null it is used instead of g_platform,
// which is made once on first need and then reused.
AdapterSource* g_source = nullptr;
std::unique_ptr<AdapterSource> g_platform;

// Keeps at most size - 1 bytes and always writes a terminator, so size must be at least 1.
void copy_field(char* dst, size_t size, const char* src, size_t n) {
  n = std::min(n, size - 1);
  std::memcpy(dst, src, n);
  dst[n] = 0;
}
}  // namespace

AdapterSource& adapter_source() {
  if (g_source) return *g_source;
  if (!g_platform) g_platform = make_platform_adapter_source();
  return *g_platform;
}

void set_adapter_source(AdapterSource* s) { g_source = s; }

void CutInstanceId(const char* id, AdapterEntry& e) {
  // Positions of the FTDIBUS\VID_xxxx+PID_xxxx+serial\... form; a shorter id
  // leaves the missing fields empty.
  const size_t len = std::strlen(id);
  // A field starting past the id's end is left empty, and one running past the end is cut there,
  // so a short id is never read beyond its terminator.
  auto cut = [&](char* dst, size_t size, size_t from, size_t n) {
    if (from >= len) {
      dst[0] = 0;
      return;
    }
    copy_field(dst, size, id + from, std::min(n, len - from));
  };
  cut(e.vendorId, sizeof e.vendorId, 12, 4);
  cut(e.productId, sizeof e.productId, 21, 4);
  // For FTDIBUS\VID_0403+PID_6001+AL005JLJA\0000 the scan stops at the backslash at 35, giving the
  // serial AL005JLJA; with no backslash the serial runs to the end.
  size_t end = 26;
  while (end < len && id[end] != '\\') ++end;
  cut(e.serial, sizeof e.serial, 26, end > 26 ? end - 26 : 0);
}

int PortNumberOf(const char* portName) {
  const char* m = std::strrchr(portName, 'M');
  if (!m) return 0;
  return std::atoi(m + 1);
}

bool ReadAdapterEntry(int n, AdapterEntry& e) {
  std::string id, port;
  if (!adapter_source().Entry(n, id, port)) return false;
  e = AdapterEntry{};
  copy_field(e.instanceId, sizeof e.instanceId, id.c_str(), id.size());
  CutInstanceId(e.instanceId, e);
  copy_field(e.portName, sizeof e.portName, port.c_str(), port.size());
  copy_field(e.portCopy, sizeof e.portCopy, port.c_str(), port.size());
  return true;
}

AdapterScan ScanAdapters() {
  AdapterScan s;
  for (int n = 0; n < kMaxAdapters; ++n) {
    // Stops at the first absent entry, so chosen ends on the last entry read; with none read, any
    // stays false and chosen stays -1.
    if (!ReadAdapterEntry(n, s.table[n])) break;
    s.any = true;
    s.chosen = n;
  }
  return s;
}

std::vector<AdapterEntry> AdapterListEntries() {
  std::vector<AdapterEntry> entries;
  int count = 0;
  if (!adapter_source().Count(count)) return entries;
  for (int n = 0; n < count && n < kMaxAdapters; ++n) {
    AdapterEntry e;
    if (ReadAdapterEntry(n, e)) entries.push_back(e);
  }
  return entries;
}

std::string AdapterLineText(const AdapterEntry& e) {
  std::string line = std::string(e.vendorId) + "   " + e.productId + "   " + e.serial + "   " + e.portName;
  if (line.size() > 49) line.resize(49);
  return line;
}

std::vector<std::string> AdapterListLines() {
  std::vector<std::string> lines;
  for (const AdapterEntry& e : AdapterListEntries()) lines.push_back(AdapterLineText(e));
  return lines;
}

std::vector<std::string> AdapterLatencyLines() {
  std::vector<std::string> lines;
  AdapterSource& src = adapter_source();
  int count = 0;
  if (!src.Count(count)) return lines;
  for (int n = 0; n < count && n < kMaxAdapters; ++n) {
    std::string id, port;
    unsigned ms = 0;
    if (!src.Entry(n, id, port) || !src.LatencyTimer(id, port, ms)) continue;
    lines.push_back("latency timer: " + port + " " + std::to_string(ms) + " ms");
  }
  return lines;
}

bool PortLatencyTimer(const std::string& path, unsigned& ms) {
  AdapterSource& src = adapter_source();
  int count = 0;
  if (path.empty() || !src.Count(count)) return false;
  for (int n = 0; n < count && n < kMaxAdapters; ++n) {
    std::string id, port;
    if (!src.Entry(n, id, port) || port.empty()) continue;
    // "COM5" is opened as "\\.\COM5".
    const size_t at = path.size() - port.size();
    // The path must equal the port or end with it right after a backslash: \\.\COM5 matches COM5
    // (at is 4, path[3] is a backslash), XCOM5 does not.
    const bool same = path == port || (path.size() > port.size() && path.compare(at, port.size(), port) == 0 &&
                                       path[at - 1] == '\\');
    if (!same) continue;
    unsigned v = 0;
    // Only the first adapter with a matching port is asked; a missing or out-of-range value gives
    // false without trying later entries.
    if (!src.LatencyTimer(id, port, v) || v < 1 || v > 255) return false;
    ms = v;
    return true;
  }
  return false;
}

std::string PortLabelText(const char* portName, int speed) {
  const char* fmt = speed == 2000000   ? "%s 2 Мбит/c"
                    : speed == 200000 ? "%s 200 Кбит/c"
                    : speed == 115200 ? "%s 115,2 Кбит/c"
                                      : "%s";
  char text[300];
  std::snprintf(text, sizeof text, fmt, portName);
  // Cuts the label at 19 bytes whatever the speed text adds.
  text[19] = 0;  // the label holds 19 characters
  return text;
}

}  // namespace kor
