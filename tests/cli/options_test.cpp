// The command line's own reading of its words, on a small tree of commands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/options.h"

namespace kor::cli {
namespace {

// A fixed command tree: root options --port, --quiet and --config, a version flag, and the
// commands read program, backup and edit. Parsing writes into the fields, and ran names whichever
// command's callback fired, so an empty ran shows that none did.
struct Tree {
  std::string port, file, value;
  // group starts at -1, outside the accepted 0..14, so it can be told apart from any GROUP a parse
  // sets.
  int count = 0, group = -1;
  bool quiet = false;
  std::vector<std::string> names, eaches;
  std::string ran;
  // "prog" is the name that error texts and usage lines print, as in "prog read --help lists
  // them".
  Command root{"the program", "prog"};
  Command* edit = nullptr;

  Tree() {
    root.add_option("--port", port, "port");
    root.add_flag("--quiet", quiet, "quiet");
    root.add_option("--config", value, "settings")->envname("OPTIONS_TEST_CONFIG");
    root.set_version_flag("--version", "version");
    root.require_subcommand();
    Command* read = root.add_subcommand("read", "read");
    read->require_subcommand();
    Command* prog = read->add_subcommand("program", "one program");
    prog->add_option("FILE", file, "file")->required();
    prog->add_option("GROUP", group, "group")->check(Range(0, 14));
    prog->add_option("--count", count, "count")->check(PositiveNumber);
    prog->callback([this] { ran = "read program"; });
    Command* backup = root.add_subcommand("backup", "backup");
    // The each callback runs once per value taken, so after a backup parse eaches equals names.
    backup->add_option("NAME", names, "names")->each([this](const std::string& v) { eaches.push_back(v); });
    backup->callback([this] { ran = "backup"; });
    edit = root.add_subcommand("edit", "edit");
    // As a prefix command, edit stops reading options after FILE and keeps the rest as
    // remaining(), so "-5.000" and "--x" pass through untouched.
    edit->prefix_command();
    edit->add_option("FILE", file, "file")->required();
    edit->callback([this] { ran = "edit"; });
  }
  // The list holds only the arguments, without the program's own name; the result is Run, Error,
  // Help or Version.
  Command::Parsed parse(std::vector<std::string> args) { return root.parse(args); }
};

TEST(Options, ReadsWhatIsGivenAndRunsTheCommandNamed) {
  Tree t;
  ASSERT_EQ(t.parse({"--port=COM3", "--quiet", "read", "program", "a.txt", "7", "--count", "3"}), Command::Parsed::Run)
      << t.root.error();
  EXPECT_EQ(t.port, "COM3");
  EXPECT_TRUE(t.quiet);
  EXPECT_EQ(t.file, "a.txt");
  EXPECT_EQ(t.group, 7);
  EXPECT_EQ(t.count, 3);
  EXPECT_EQ(t.ran, "read program");
  EXPECT_EQ(t.root.chosen()->get_name(), "program");

  // "--" ends option reading, so "-c" becomes a third NAME.
  ASSERT_EQ(t.parse({"backup", "a", "b", "--", "-c"}), Command::Parsed::Run) << t.root.error();
  EXPECT_EQ(t.names, (std::vector<std::string>{"a", "b", "-c"}));
  EXPECT_EQ(t.eaches, t.names);

  // After its first argument an edit takes anything, a negative value too.
  ASSERT_EQ(t.parse({"edit", "p.koreep", "-5.000", "--x"}), Command::Parsed::Run) << t.root.error();
  EXPECT_EQ(t.edit->remaining(), (std::vector<std::string>{"-5.000", "--x"}));
}

TEST(Options, RefusesWhatItCannotTakeAndSaysWhy) {
  // Each why is both the exact error() text and the failure label; note that a value past int's
  // range reads as not a whole number.
  const struct {
    std::vector<std::string> args;
    const char* why;
  } cases[] = {
      {{}, "a command is required (prog --help lists them)"},
      {{"read"}, "read: a command is required (prog read --help lists them)"},
      {{"write"}, "no command write (prog --help lists them)"},
      {{"read", "program"}, "FILE is required"},
      {{"read", "program", "a", "15"}, "GROUP: 15 is not in 0..14"},
      {{"read", "program", "a", "x1"}, "GROUP: x1 is not a whole number"},
      {{"read", "program", "a", "99999999999"}, "GROUP: 99999999999 is not a whole number"},
      {{"read", "program", "a", "--count", "0"}, "--count: 0 is not a positive number"},
      {{"read", "program", "a", "--count"}, "--count: a value is missing"},
      {{"read", "program", "a", "3", "c"}, "read program: unexpected argument c"},
      {{"read", "program", "a", "--quiet"}, "read program: no option --quiet (the program's options come before the command)"},
      {{"--port", "1", "--port", "2", "backup"}, "--port: given twice"},
      {{"--quiet=1", "backup"}, "--quiet takes no value"},
      {{"--nope", "backup"}, "no option --nope"},
  };
  // A fresh Tree per case, so nothing from an earlier parse is seen; each case must end in Error
  // with no callback run.
  for (const auto& c : cases) {
    Tree t;
    EXPECT_EQ(t.parse(c.args), Command::Parsed::Error) << c.why;
    EXPECT_EQ(t.root.error(), c.why);
    EXPECT_TRUE(t.ran.empty()) << c.why;
  }
}

TEST(Options, HelpAndVersionWinWhereverAsked) {
  Tree t;
  // Help wins even though --count 0 would fail its check, and help() then describes the chosen
  // read program, not the root.
  ASSERT_EQ(t.parse({"read", "program", "--count", "0", "--help"}), Command::Parsed::Help);
  // FILE is bare in the usage line while the optional GROUP is bracketed, and the Range check
  // prints as [0 - 14].
  EXPECT_EQ(t.root.help(),
            "one program\n"
            "Usage: prog read program [OPTIONS] FILE [GROUP]\n\n"
            "Positionals:\n"
            "  FILE TEXT REQUIRED          file\n"
            "  GROUP INT:INT in [0 - 14]   group\n\n"
            "Options:\n"
            "  -h,--help                   Print this help message and exit\n"
            "  --count INT:POSITIVE        count\n\n");
  ASSERT_EQ(t.parse({"-h"}), Command::Parsed::Help);
  EXPECT_NE(t.root.help().find("Usage: prog [OPTIONS] SUBCOMMAND\n"), std::string::npos);
  // The --config entry is too long for its column, so its description wraps to the next line.
  EXPECT_NE(t.root.help().find("  --config TEXT (Env:OPTIONS_TEST_CONFIG)\n                              settings\n"),
            std::string::npos);
  EXPECT_NE(t.root.help().find("Subcommands:\n  read                        read\n"), std::string::npos);
  // --version wins although read alone would be refused for lacking a command.
  EXPECT_EQ(t.parse({"--version", "read"}), Command::Parsed::Version);
  EXPECT_TRUE(t.ran.empty());
}

// The environment fills --config only when the command line leaves it unset.
TEST(Options, TakesAnUnsetOptionFromItsEnvironmentVariable) {
  Tree t;
#ifdef _WIN32
  _putenv_s("OPTIONS_TEST_CONFIG", "from-env.ini");
#else
  setenv("OPTIONS_TEST_CONFIG", "from-env.ini", 1);
#endif
  ASSERT_EQ(t.parse({"backup"}), Command::Parsed::Run);
  EXPECT_EQ(t.value, "from-env.ini");
  ASSERT_EQ(t.parse({"--config", "given.ini", "backup"}), Command::Parsed::Run);
  EXPECT_EQ(t.value, "given.ini");
#ifdef _WIN32
  // Cleared at the end so that later tests in this process do not read it.
  _putenv_s("OPTIONS_TEST_CONFIG", "");
#else
  unsetenv("OPTIONS_TEST_CONFIG");
#endif
}

}  // namespace
}  // namespace kor::cli
