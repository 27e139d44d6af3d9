// The fleet's pages (index and unit pages) as fleet backup remakes them at the
// end of each run.
#pragma once
#include <string>
#include <vector>

#include "cli/context.h"
#include "fleet/fleet_file.h"
#include "fleet/fleet_run.h"

namespace kor::cli {

// DATA/kor_reports/fleet. A page that cannot be made is said as a warning
// that leaves the run's exit status as it is (and in json as "pages").
void remake_fleet_pages(Context& ctx, const std::vector<fleet::FleetUnit>& units, const std::string& history,
                        const fleet::PushOutcome& push);

}  // namespace kor::cli
