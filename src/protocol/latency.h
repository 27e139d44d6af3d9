// How long the link takes: link checks timed one by one, and on a network
// port what its server adds (the purge, a long answer, the speed it took).
// Figures to check a device server's settings by, not part of any operation.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "link/rs232.h"

namespace kor {

struct LatencyReport {
  int sent = 0;
  std::vector<double> roundTripMs;  // request written to whole echo, echoed checks only
  unsigned graceMs = 0;
  bool network = false;
  bool graceMeasured = false;  // network: the grace came from the opening probes
  // Network only.
  bool rfc2217 = false;
  int serverSpeed = 0;
  bool purgeAcknowledged = true;
  double purgeMs = 0;
  bool longAnswerTimed = false;
  unsigned longAnswerBytes = 0;
  double longAnswerMs = 0;
  double longAnswerWireMs = 0;
  // What in the figures is known to break the exchange, one text each.
  std::vector<std::string> warnings;
};

// Order statistics of the round trips: q in [0, 1], nearest rank.
double round_trip_quantile(std::vector<double> ms, double q);

// Sends `count` link checks over the open port; on a network port also times
// a purge and the answer to `longRequest` (longAnswer bytes long, unframed).
// False when no check was echoed (reported or left for the caller's message).
bool MeasureLatency(CRs232& rs, int count, int speed, const uint8_t* longRequest, unsigned longAnswer,
                    LatencyReport& out);

}  // namespace kor
