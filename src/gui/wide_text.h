// The window's texts are code page 1251, as everywhere in the program; Windows
// gets them as UTF-16, so they read right whatever its own code page is.
#pragma once
#include <windows.h>

#include <string>

#include "app/cp1251.h"

namespace kor::gui {

// For a wide call: W(text).c_str() lives to the end of the statement.
inline std::wstring W(const char* text) { return cp1251_to_wide(text ? text : ""); }
inline std::wstring W(const std::string& text) { return cp1251_to_wide(text); }
inline std::string FromW(const wchar_t* text) { return wide_to_cp1251(text ? text : L""); }
// A list of zero-ended parts closed by one more zero (a file dialog's filter).
std::wstring WList(const char* parts);

// What a window or control shows, in 1251.
std::string TextOf(HWND h);
inline std::string ItemTextOf(HWND dlg, int id) { return TextOf(GetDlgItem(dlg, id)); }
void SetText(HWND h, const char* text);
inline void SetText(HWND h, const std::string& text) { SetText(h, text.c_str()); }
void SetItemText(HWND dlg, int id, const char* text);
inline void SetItemText(HWND dlg, int id, const std::string& text) { SetItemText(dlg, id, text.c_str()); }
// A message whose lParam is a text (CB_ADDSTRING, LB_ADDSTRING, WM_SETTEXT).
LRESULT SendText(HWND h, UINT msg, WPARAM wp, const char* text);
inline LRESULT SendItemText(HWND dlg, int id, UINT msg, WPARAM wp, const char* text) {
  return SendText(GetDlgItem(dlg, id), msg, wp, text);
}

}  // namespace kor::gui
