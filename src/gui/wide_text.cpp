#include "gui/wide_text.h"

#include <cstring>

namespace kor::gui {

std::wstring WList(const char* parts) {
  const char* end = parts;
  while (*end) end += std::strlen(end) + 1;
  // The closing zero of the last part stays in; the string adds the other.
  return cp1251_to_wide(std::string(parts, size_t(end - parts)));
}

std::string TextOf(HWND h) {
  std::wstring text(size_t(GetWindowTextLengthW(h)) + 1, L'\0');
  text.resize(size_t(GetWindowTextW(h, text.data(), int(text.size()))));
  return wide_to_cp1251(text);
}

void SetText(HWND h, const char* text) { SetWindowTextW(h, W(text).c_str()); }

void SetItemText(HWND dlg, int id, const char* text) { SetDlgItemTextW(dlg, id, W(text).c_str()); }

LRESULT SendText(HWND h, UINT msg, WPARAM wp, const char* text) {
  return SendMessageW(h, msg, wp, LPARAM(W(text).c_str()));
}

}  // namespace kor::gui
