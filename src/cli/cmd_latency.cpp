// korsync latency: how long the link takes, serial or network, and whether a
// device server's settings keep the unit's waits.
#include <cmath>
#include <cstdio>
#include <string>

#include "app/app_state.h"
#include "app/operator.h"
#include "cli/context.h"
#include "link/rs232.h"
#include "params/param_memory.h"
#include "protocol/frames.h"
#include "protocol/latency.h"

namespace kor::cli {

namespace {

// Formats a value with two decimals for the text output, so 3.456 prints as "3.46".
std::string ms(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", v);
  return b;
}

// Rounds to hundredths for JSON: 3.456 gives round(345.6) / 100 = 3.46.
Json ms_json(double v) { return std::round(v * 100) / 100; }

void register_latency(Command& cli, Context&) {
  // The count is static because the capture-less handler reads it; it holds the --count value.
  static int count = 20;
  Command* c = json_command(add_command(cli, "latency", "time link checks; on a network port also the server's purge, a long answer and its speed", [](Context& ctx) {
    CRs232 rs;
    // A busy port is reported and nothing is opened.
    if (CRs232::PortInUse()) {
      op().SilentFailure("Com порт занят");
      return 0;
    }
    rs.ResetLinkState();
    if (OpenAppPort(rs) != 0) return 0;
    uint8_t memoryRead[kCommandFrameSize];
    // The frame is built once and handed to MeasureLatency; kParameterMemorySize below sets the
    // length of the long answer it expects.
    build_command_frame(memoryRead, 0x04, 0x04, 0x04, 0x04);
    LatencyReport r;
    // When echoed is false, no link check was answered; the round trips are in r.roundTripMs.
    const bool echoed = MeasureLatency(rs, count, app().speed, memoryRead, unsigned(kParameterMemorySize), r);
    if (rs.linkState == -1) return 0;
    if (!echoed) {
      op().SilentFailure("КОР не отвечает");
      return 0;
    }
    // Quantiles 0, 0.5, 0.95 and 1 give the minimum, median, 95th percentile and maximum of the
    // echoed round trips.
    const double lo = round_trip_quantile(r.roundTripMs, 0), med = round_trip_quantile(r.roundTripMs, 0.5),
                 p95 = round_trip_quantile(r.roundTripMs, 0.95), hi = round_trip_quantile(r.roundTripMs, 1);
    // On a network port the grace value was either measured or left at the default; on a serial
    // port it comes from the adapter.
    const char* graceFrom = r.network ? (r.graceMeasured ? "measured" : "default") : "adapter";
    if (ctx.json) {
      // The port is the configured path when one is set, otherwise "COM" followed by the port
      // number.
      Json j = {{"port", json_text(app().portPath[0] ? app().portPath : ("COM" + std::to_string(app().comPort)))},
                {"speed", app().speed},
                {"network", r.network},
                {"link_checks", {{"sent", r.sent}, {"echoed", r.roundTripMs.size()}}},
                {"round_trip_ms", {{"min", ms_json(lo)}, {"median", ms_json(med)}, {"p95", ms_json(p95)}, {"max", ms_json(hi)}}},
                {"grace_ms", r.graceMs},
                {"grace_from", graceFrom}};
      // Protocol, long-answer and, for RFC 2217, server speed and purge details appear only for
      // network ports.
      if (r.network) {
        j["protocol"] = r.rfc2217 ? "rfc2217" : "socket";
        if (r.rfc2217) {
          j["server_speed"] = r.serverSpeed;
          j["purge"] = {{"acknowledged", r.purgeAcknowledged}, {"ms", ms_json(r.purgeMs)}};
        }
        j["long_answer"] = {{"bytes", r.longAnswerBytes}, {"complete", r.longAnswerTimed}, {"ms", ms_json(r.longAnswerMs)},
                            {"wire_ms", ms_json(r.longAnswerWireMs)}};
      }
      Json w = Json::array();
      for (const std::string& t : r.warnings) w.push_back(json_text(t));
      j["warnings"] = w;
      ctx.result = j;
    } else {
      print_out("link checks: " + std::to_string(r.sent) + " sent, " + std::to_string(r.roundTripMs.size()) + " echoed\n");
      print_out("round trip: min " + ms(lo) + " ms, median " + ms(med) + " ms, p95 " + ms(p95) + " ms, max " + ms(hi) +
                " ms\n");
      print_out("grace: " + std::to_string(r.graceMs) + " ms (" + graceFrom + ")\n");
      if (r.network) {
        if (r.rfc2217) {
          print_out("server speed: " + std::to_string(r.serverSpeed) + "\n");
          print_out(std::string("purge: ") + (r.purgeAcknowledged ? "acknowledged in " : "not acknowledged, quiet after ") +
                    ms(r.purgeMs) + " ms\n");
        } else {
          print_out("server speed: the server's own (socket://)\n");
        }
        // When the long answer is complete, its time is printed; otherwise the number of bytes
        // that did arrive. The wire time is printed in both cases.
        print_out("answer of " + std::to_string(kParameterMemorySize) + " bytes: " +
                  (r.longAnswerTimed ? ms(r.longAnswerMs) + " ms" : std::to_string(r.longAnswerBytes) + " bytes came") +
                  ", on the line " + ms(r.longAnswerWireMs) + " ms\n");
      }
    }
    // A setting known to break the exchange is not a passing check.
    for (const std::string& t : r.warnings) op().SilentWarning(t.c_str());
    return 0;
  }));
  // --count accepts 1 to 100000 link checks.
  c->add_option("--count", count, "link checks to send (default 20)")->check(Range(1, 100000));
}

const Registrar reg(register_latency, 62);

}  // namespace

}  // namespace kor::cli
