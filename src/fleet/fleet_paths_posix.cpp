/*
 * The default fleet folder is the folder of the settings file, or its whole path when it has no
 * slash.
 */
#include "app/settings.h"
#include "fleet/fleet_file.h"

namespace kor::fleet {

std::string default_fleet_dir() {
  const std::string s = default_settings_file();
  return s.substr(0, s.find_last_of('/'));
}

}  // namespace kor::fleet
