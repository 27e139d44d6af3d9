// korsync read correction + | -: a correction table into kor_correction.
// korsync send TEXT: the control dialog's text line to the unit.
#include <memory>
#include <string>

#include "app/app_state.h"
#include "cli/context.h"
#include "transfer/correction.h"
#include "transfer/text_frame.h"

namespace kor::cli {

namespace {

void register_correction(Command& cli, Context&) {
  Command* read = command_group(cli, "read", "read from the unit into the data folder");
  // A shared string, so that the option writes into it and the handler's copy of the lambda later
  // reads the same value.
  auto direction = std::make_shared<std::string>();
  Command* corr = add_command(*read, "correction", "read the correction table of one direction (+ or -)",
                               [direction](Context& ctx) {
                                 // Set before validation, so even a refused direction leaves the
                                 // JSON shape, with an empty saved list.
                                 ctx.result = {{"kind", "correction"}, {"direction", *direction}, {"saved", Json::array()}};
                                 // Anything but "+" or "-" maps to -1 and is refused as a usage
                                 // error.
                                 int selection = *direction == "+"   ? kCorrectionPlus
                                                 : *direction == "-" ? kCorrectionMinus
                                                                     : -1;
                                 if (selection < 0) return usage("read correction: the direction is + or -, not " + *direction);
                                 // The kind is set in the shared state before the read starts.
                                 app().kind = DataKind::Correction;
                                 ReadCorrectionTable(selection);
                                 return 0;
                               });
  json_command(corr);
  corr->add_option("direction", *direction, "+ or -")->required();

  auto text = std::make_shared<std::string>();
  Command* send = add_command(cli, "send", "send a line of text (at most 9 characters) to the unit's display",
                               [text](Context&) {
                                 std::string t = arg_text(*text);
                                 // The limit is checked after arg_text has converted the argument,
                                 // against kTextFrameChars, which the message gives as 9.
                                 if (t.size() > size_t(kTextFrameChars))
                                   return usage("send: the text has more than 9 characters");
                                 SendControlText(t.c_str(), nullptr);
                                 return 0;
                               });
  send->add_option("text", *text, "the text; characters outside code page 1251 become '?'")->required();
}

const Registrar reg(register_correction, 50);

}  // namespace

}  // namespace kor::cli
