#include <windows.h>

#include <cstdlib>

#include "app/cp1251.h"
#include "fleet/fleet_file.h"

namespace kor::fleet {

// The settings themselves are the registry's; the fleet is a file the operator edits.
std::string default_fleet_dir() {
  const wchar_t* appdata = _wgetenv(L"APPDATA");
  return wide_to_cp1251(appdata ? appdata : L".") + "\\KorSync";
}

}  // namespace kor::fleet
