// The fleet's history as the commands that read it open it.
#pragma once
#include <string>

#include "cli/context.h"
#include "fleet/history.h"

namespace kor::cli {

// A folder of the command's own under the system's temporary one, gone with it.
struct Scratch {
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string path;
};

// The history of the data folder the fleet uses (with --unit and no --data,
// the one above the unit's own folder).
std::string fleet_history(const Context& ctx);

// A history of ours that is there, and git to read it; reported (Icon::Error) when not.
bool open_history(fleet::History& h);

// The unit's folder at revision rev, out of the history into a folder of
// scratch; reported and false when it cannot be had.
bool unit_at_revision(const Context& ctx, const std::string& name, const std::string& rev, const Scratch& scratch,
                      std::string& folder);

// compare DIR: the unit read whole against a backup folder.
int compare_with_folder(Context& ctx, const std::string& folder);

}  // namespace kor::cli
