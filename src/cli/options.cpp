/*
 * Parses a command line into a tree of Command objects, each owning its Option entries and its
 * nested subcommands, and builds each command's help text. Options write straight into caller
 * variables through the pointers that add_option and add_flag bind, and each Option also records
 * its raw values in given, which parse clears across the whole tree first. read walks the
 * arguments left to right. When it meets a subcommand's name, it checks the current command with
 * finish and hands the rest of the line to that subcommand's read, keeping any help or error text
 * on the root. Only after a fully successful read does parse run the each-handlers and callbacks,
 * from the root down the chain of chosen subcommands.
 */
#include "cli/options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace kor::cli {

namespace {

// Column where every help description starts, counted from the start of the line including the
// two-space indent.
constexpr size_t kHelpColumn = 30;

// Pads the indented left part out to the column, so "-h,--help" becomes 11 characters plus 19
// spaces. A left part that already reaches 30 characters puts the description on the next line,
// after 30 spaces.
std::string entry(const std::string& left, const std::string& description) {
  std::string line = "  " + left;
  if (line.size() >= kHelpColumn)
    line += "\n" + std::string(kHelpColumn, ' ');
  else
    line.resize(kHelpColumn, ' ');
  return line + description + "\n";
}

// Splits on every comma with no trimming, so "a,,b" yields an empty middle name and "" yields a
// single empty name.
std::vector<std::string> split_names(const std::string& names) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    const size_t comma = names.find(',', from);
    out.push_back(names.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) return out;
    from = comma + 1;
  }
}

// Accepts only an optional sign followed by at least one digit, at most 12 characters in all, so
// strtoll never meets whitespace or trailing text. The final range test still refuses anything
// outside int: "3000000000" parses but fails.
bool whole_number(const std::string& s, long long& out) {
  if (s.empty() || s.size() > 12) return false;
  size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (i == s.size() || s.find_first_not_of("0123456789", i) != std::string::npos) return false;
  // strtoll leaves errno untouched on success, so it must be cleared for the ERANGE test to
  // reflect this call alone.
  errno = 0;
  out = std::strtoll(s.c_str(), nullptr, 10);
  return errno == 0 && out >= INT_MIN && out <= INT_MAX;
}

bool is_help(const std::string& a) { return a == "-h" || a == "--help"; }

}  // namespace

// The type text shows in help after "INT:". The test returns a suffix that take appends to the
// value, so Range(1, 10) refusing 12 reads "12 is not in 1..10".
Check Range(int low, int high) {
  return {"INT in [" + std::to_string(low) + " - " + std::to_string(high) + "]", [low, high](long long v) {
            return v >= low && v <= high ? std::string()
                                         : " is not in " + std::to_string(low) + ".." + std::to_string(high);
          }};
}

// Zero is refused as well as negatives.
const Check PositiveNumber{"POSITIVE", [](long long v) { return v > 0 ? std::string() : " is not a positive number"; }};

// Each builder returns the same Option so calls can be chained after add_option.
Option* Option::required(bool yes) {
  mandatory = yes;
  return this;
}

// Checks run in the order added, and the first refusal decides the message.
Option* Option::check(const Check& c) {
  checks.push_back(c);
  return this;
}

// The variable is read only in finish, and only when the line gave the option no value.
Option* Option::envname(const std::string& name) {
  env = name;
  return this;
}

Option* Option::each(std::function<void(const std::string&)> f) {
  eaches.push_back(std::move(f));
  return this;
}

// The last name wins, so "-s,--slot" is labelled "--slot".
std::string Option::label() const { return names.back(); }

// Joins all names with commas. A Number option with Range(1, 4) that is required gives "--slot
// INT:INT in [1 - 4] REQUIRED".
std::string Option::help_left() const {
  std::string left;
  for (const std::string& n : names) left += (left.empty() ? "" : ",") + n;
  if (kind == Kind::Flag) return left;
  if (kind == Kind::Number) {
    left += " INT";
    for (const Check& c : checks) left += ":" + c.type;
  } else {
    left += " TEXT";
  }
  // A Texts option gets both " TEXT" and " ...".
  if (kind == Kind::Texts) left += " ...";
  if (mandatory) left += " REQUIRED";
  if (!env.empty()) left += " (Env:" + env + ")";
  return left;
}

// Stores one value in the bound variable and records it in given. Only Texts may repeat, and a
// second value for any other kind is refused before it is even parsed.
std::string Option::take(const std::string& value) {
  if (kind != Kind::Texts && !given.empty()) return label() + ": given twice";
  if (kind == Kind::Number) {
    long long v = 0;
    if (!whole_number(value, v)) return label() + ": " + value + " is not a whole number";
    for (const Check& c : checks) {
      const std::string why = c.test(v);
      if (!why.empty()) return label() + ": " + value + why;
    }
    *number = int(v);
  } else if (kind == Kind::Text) {
    *text = value;
  } else if (kind == Kind::Texts) {
    // The first value of a parse clears the caller's vector, so defaults and the values of an
    // earlier parse are replaced rather than appended to.
    if (given.empty()) texts->clear();
    texts->push_back(value);
  }
  // Flags never come through here; read records them itself.
  given.push_back(value);
  return {};
}

// Every command starts with -h,--help as a Flag with no bound bool. This works because read
// answers those names before any option lookup.
Command::Command(std::string description, std::string name)
    : description_(std::move(description)), name_(std::move(name)), path_(name_) {
  add("-h,--help", "Print this help message and exit")->kind = Option::Kind::Flag;
}

// A name that starts without a dash makes a positional. The Option defaults to Text with no bound
// variable, so the public add_* methods set the kind and the pointer.
Option* Command::add(const std::string& names, const std::string& help) {
  auto o = std::make_unique<Option>();
  o->names = split_names(names);
  o->help = help;
  o->positional = !names.empty() && names[0] != '-';
  options_.push_back(std::move(o));
  return options_.back().get();
}

Option* Command::add_option(const std::string& names, std::string& v, const std::string& help) {
  Option* o = add(names, help);
  o->kind = Option::Kind::Text;
  o->text = &v;
  return o;
}

Option* Command::add_option(const std::string& names, int& v, const std::string& help) {
  Option* o = add(names, help);
  o->kind = Option::Kind::Number;
  o->number = &v;
  return o;
}

Option* Command::add_option(const std::string& names, std::vector<std::string>& v, const std::string& help) {
  Option* o = add(names, help);
  o->kind = Option::Kind::Texts;
  o->texts = &v;
  return o;
}

Option* Command::add_flag(const std::string& names, bool& v, const std::string& help) {
  Option* o = add(names, help);
  o->kind = Option::Kind::Flag;
  o->flag = &v;
  return o;
}

// read compares each argument with this whole string, so only a single name such as "--version"
// can ever match.
void Command::set_version_flag(const std::string& name, const std::string& help) {
  add(name, help)->kind = Option::Kind::Flag;
  versionFlag_ = name;
}

// The subcommand's path extends the parent's with a space. It is used in usage lines and in
// message prefixes.
Command* Command::add_subcommand(const std::string& name, const std::string& description) {
  subs_.push_back(std::make_unique<Command>(description, name));
  subs_.back()->path_ = path_ + " " + name;
  return subs_.back().get();
}

Command* Command::find_subcommand(const std::string& name) const {
  for (const auto& s : subs_)
    if (s->name_ == name) return s.get();
  return nullptr;
}

Command* Command::require_subcommand(bool yes) {
  needsSub_ = yes;
  return this;
}

Command* Command::callback(std::function<void()> f) {
  callback_ = std::move(f);
  return this;
}

Command* Command::prefix_command(bool yes) {
  prefix_ = yes;
  return this;
}

// Drops the root program's name: a path of "kor read program" gives "read program: ", and the root
// itself gives "".
std::string Command::prefix() const {
  const size_t space = path_.find(' ');
  return space == std::string::npos ? std::string() : path_.substr(space + 1) + ": ";
}

const Command* Command::chosen() const { return given_ ? given_->chosen() : this; }

// Positionals are skipped, so a word equal to a positional's name is never taken as an option.
Option* Command::find_option(const std::string& name) const {
  for (const auto& o : options_)
    if (!o->positional)
      for (const std::string& n : o->names)
        if (n == name) return o.get();
  return nullptr;
}

// The usage line lists positionals in declaration order, bracketed unless mandatory. The Options
// section is always printed, since -h,--help is always present.
std::string Command::help_text() const {
  std::string usage = "Usage: " + path_ + " [OPTIONS]";
  if (!subs_.empty()) usage += needsSub_ ? " SUBCOMMAND" : " [SUBCOMMAND]";
  std::string positionals, options, subcommands;
  for (const auto& o : options_) {
    if (o->positional) {
      const std::string word = o->label() + (o->kind == Option::Kind::Texts ? "..." : "");
      usage += " " + (o->mandatory ? word : "[" + word + "]");
      positionals += entry(o->help_left(), o->help);
    } else {
      options += entry(o->help_left(), o->help);
    }
  }
  for (const auto& s : subs_) subcommands += entry(s->name_, s->description_);
  std::string text = description_ + "\n" + usage + "\n\n";
  if (!positionals.empty()) text += "Positionals:\n" + positionals + "\n";
  text += "Options:\n" + options + "\n";
  if (!subcommands.empty()) text += "Subcommands:\n" + subcommands + "\n";
  return text;
}

Command::Parsed Command::parse(const std::vector<std::string>& args) {
  // The same tree may read several lines (the tests run the program many times in one process).
  struct Reset {
    static void all(Command& c) {
      c.given_ = nullptr;
      c.remaining_.clear();
      for (auto& o : c.options_) o->given.clear();
      for (auto& s : c.subs_) all(*s);
    }
  };
  // Only the record of what was given is reset; values already written into bound variables stay
  // until overwritten.
  Reset::all(*this);
  helpText_.clear();
  error_.clear();
  const Parsed p = read(args, 0, *this);
  // Handlers and callbacks run only after the whole line has been read without fault.
  if (p == Parsed::Run) run_callbacks();
  return p;
}

Command::Parsed Command::read(const std::vector<std::string>& args, size_t i, Command& root) {
  // The help shown is that of the command whose read hit the fault. The scan stops at "--" because
  // the words after it are literal.
  auto fail = [&](const std::string& why, size_t from) {
    // Asked for help anywhere after the fault: the help, as the person wanted.
    for (size_t k = from; k < args.size() && args[k] != "--"; ++k)
      if (is_help(args[k])) {
        root.helpText_ = help_text();
        return Parsed::Help;
      }
    root.error_ = why;
    return Parsed::Error;
  };
  // Counts the positionals already filled. A Texts positional never advances it, so it absorbs
  // every later plain word.
  size_t nextPositional = 0;
  bool onlyArguments = false, anyPositional = false;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!onlyArguments && a == "--") {
      onlyArguments = true;
      continue;
    }
    // A word is literal after "--", or, in a prefix command, once any positional has been taken.
    const bool literal = onlyArguments || (prefix_ && anyPositional);
    // A lone "-" falls through and is treated as a plain word.
    if (!literal && a.size() > 1 && a[0] == '-') {
      std::string name = a, value;
      bool inline_value = false;
      const size_t eq = a.find('=');
      // Only long options split at '='. "-x=1" is looked up whole and fails as an unknown option.
      if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
        name = a.substr(0, eq);
        value = a.substr(eq + 1);
        inline_value = true;
      }
      if (is_help(name)) {
        root.helpText_ = help_text();
        return Parsed::Help;
      }
      // Returns at once without finish, so required options are not checked when the version is
      // asked for.
      if (!versionFlag_.empty() && name == versionFlag_) return Parsed::Version;
      Option* o = find_option(name);
      if (!o) {
        // A prefix command passes the unknown option and every word after it, unparsed, to
        // remaining().
        if (prefix_) {
          remaining_.assign(args.begin() + long(i), args.end());
          break;
        }
        std::string why = prefix() + "no option " + name;
        // Adds a hint when the option belongs to the root but was written after a subcommand.
        if (&root != this && root.find_option(name)) why += " (the program's options come before the command)";
        return fail(why, i + 1);
      }
      if (o->kind == Option::Kind::Flag) {
        if (inline_value) return fail(name + " takes no value", i + 1);
        *o->flag = true;
        // Flags record an empty value, so a repeated flag is accepted and each-handlers receive
        // "".
        o->given.push_back("");
        continue;
      }
      if (!inline_value) {
        // The next word is taken even when it starts with a dash, so "--offset -5" works.
        if (i + 1 >= args.size()) return fail(name + ": a value is missing", i + 1);
        value = args[++i];
      }
      const std::string why = o->take(value);
      if (!why.empty()) return fail(why, i + 1);
      continue;
    }
    // A command with subcommands treats every plain word as a subcommand name, so its positionals
    // are only reachable after "--".
    if (!subs_.empty() && !literal) {
      Command* s = find_subcommand(a);
      if (!s) return fail(prefix() + "no command " + a + " (" + path_ + " --help lists them)", i + 1);
      // This command's environment and required checks run before the subcommand reads its words.
      // root.error_ is already set when fail runs, so a later --help still wins.
      const Parsed here = finish(root);
      if (here != Parsed::Run) return fail(root.error_, i + 1);
      // Set before descending, so chosen() and run_callbacks follow the chain.
      given_ = s;
      return s->read(args, i + 1, root);
    }
    // Picks the nextPositional-th positional in declaration order.
    Option* p = nullptr;
    for (size_t k = 0, n = 0; k < options_.size(); ++k)
      if (options_[k]->positional && n++ == nextPositional) p = options_[k].get();
    if (!p) {
      if (prefix_) {
        remaining_.push_back(a);
        continue;
      }
      return fail(prefix() + "unexpected argument " + a, i + 1);
    }
    const std::string why = p->take(a);
    if (!why.empty()) return fail(why, i + 1);
    anyPositional = true;
    if (p->kind != Option::Kind::Texts) ++nextPositional;
  }
  // finish has already put its message in the root.
  if (finish(root) != Parsed::Run) return Parsed::Error;
  if (needsSub_ && !given_) {
    root.error_ = prefix() + "a command is required (" + path_ + " --help lists them)";
    return Parsed::Error;
  }
  return Parsed::Run;
}

// The environment is a fallback only for options the line left empty, and an empty variable is
// ignored. The required test comes after it, so the environment can satisfy a required option. The
// first failing option in declaration order sets the error.
Command::Parsed Command::finish(Command& root) {
  for (auto& o : options_) {
    if (o->given.empty() && !o->env.empty()) {
      const char* v = std::getenv(o->env.c_str());
      if (v && *v) {
        const std::string why = o->take(v);
        if (!why.empty()) {
          root.error_ = o->env + ": " + why;
          return Parsed::Error;
        }
      }
    }
    if (o->mandatory && o->given.empty()) {
      root.error_ = o->label() + " is required";
      return Parsed::Error;
    }
  }
  return Parsed::Run;
}

// For each option in declaration order, every value runs through every handler. Then this
// command's callback runs, then the chosen subcommand's, so outer commands come first.
void Command::run_callbacks() {
  for (auto& o : options_)
    for (const std::string& v : o->given)
      for (auto& f : o->eaches) f(v);
  if (callback_) callback_();
  if (given_) given_->run_callbacks();
}

}  // namespace kor::cli
