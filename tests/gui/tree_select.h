// Selects the tree item with this text, as a click on it would (test code only).
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "app/cp1251.h"

namespace kor::test {

// The item's text in UTF-16.
inline std::wstring TreeItemText(HWND tree, HTREEITEM h) {
  wchar_t buf[64] = {};
  TVITEMW item = {};
  item.mask = TVIF_TEXT;
  item.hItem = h;
  item.pszText = buf;
  item.cchTextMax = 64;
  SendMessageW(tree, TVM_GETITEMW, 0, LPARAM(&item));
  return buf;
}

// `wanted` is 1251 text; the tree is read in UTF-16, whatever the code page.
inline bool SelectTreeItem(HWND tree, const char* wanted) {
  const std::wstring want = cp1251_to_wide(wanted);
  std::vector<HTREEITEM> todo = {TreeView_GetRoot(tree)};
  while (!todo.empty()) {
    HTREEITEM h = todo.back();
    todo.pop_back();
    if (!h) continue;
    if (want == TreeItemText(tree, h)) {
      SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, LPARAM(h));
      return true;
    }
    todo.push_back(TreeView_GetNextSibling(tree, h));
    todo.push_back(TreeView_GetChild(tree, h));
  }
  return false;
}

}  // namespace kor::test
