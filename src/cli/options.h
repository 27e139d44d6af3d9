// The command line's words: commands nested in groups, options and positional
// arguments, and each command's help. Built on strings alone: the Windows
// program must stay small, and the C++ streams bring the whole locale
// machinery with them. The help keeps the layout the packaging reads
// (completion and manual pages come from it): "Name:" sections, entries
// indented by two, descriptions from column 30.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kor::cli {

// A test on a number option's value: its help shows type ("INT:POSITIVE");
// test returns why a value is refused, or "".
struct Check {
  std::string type;
  std::function<std::string(long long)> test;
};
Check Range(int low, int high);
extern const Check PositiveNumber;

class Option {
 public:
  Option* required(bool yes = true);
  Option* check(const Check& c);
  // Taken from this environment variable when not given.
  Option* envname(const std::string& name);
  // Called with each value given, in the order the options were declared, once the line is read.
  Option* each(std::function<void(const std::string&)> f);

 private:
  friend class Command;
  enum class Kind { Text, Number, Texts, Flag };
  Kind kind = Kind::Text;
  std::vector<std::string> names;  // "-h", "--help"; a positional's one name has no dash
  std::string help;
  bool positional = false, mandatory = false;
  std::string* text = nullptr;
  int* number = nullptr;
  std::vector<std::string>* texts = nullptr;
  bool* flag = nullptr;
  std::vector<Check> checks;
  std::string env;
  std::vector<std::function<void(const std::string&)>> eaches;
  std::vector<std::string> given;  // the values as given, this parse

  std::string label() const;       // "--slot" or "FILE"
  std::string help_left() const;   // "--slot TEXT REQUIRED"
  std::string take(const std::string& value);  // why refused, or ""
};

class Command {
 public:
  Command(std::string description, std::string name);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  Option* add_option(const std::string& names, std::string& v, const std::string& help);
  Option* add_option(const std::string& names, int& v, const std::string& help);
  Option* add_option(const std::string& names, std::vector<std::string>& v, const std::string& help);
  Option* add_flag(const std::string& names, bool& v, const std::string& help);
  Command* add_subcommand(const std::string& name, const std::string& description);
  Command* find_subcommand(const std::string& name) const;
  Command* require_subcommand(bool yes = true);
  // Runs once the whole line was read without fault, outer commands first.
  Command* callback(std::function<void()> f);
  // After its first positional argument everything is an argument, whatever
  // it looks like ("-5.000"); what no positional takes is remaining().
  Command* prefix_command(bool yes = true);
  void set_version_flag(const std::string& name, const std::string& help);

  const std::string& get_name() const { return name_; }
  const std::vector<std::string>& remaining() const { return remaining_; }
  // The innermost command the line named (this one when it named none).
  const Command* chosen() const;

  enum class Parsed { Run, Help, Version, Error };
  // Fills the options; on Help, help() is the text of the command it was asked
  // for; on Error, error() says why.
  Parsed parse(const std::vector<std::string>& args);
  const std::string& help() const { return helpText_; }
  const std::string& error() const { return error_; }

 private:
  std::string description_, name_, path_;
  std::vector<std::unique_ptr<Option>> options_;
  std::vector<std::unique_ptr<Command>> subs_;
  std::function<void()> callback_;
  bool needsSub_ = false, prefix_ = false;
  std::string versionFlag_;
  Command* given_ = nullptr;  // the subcommand named, this parse
  std::vector<std::string> remaining_;
  std::string helpText_, error_;

  Option* add(const std::string& names, const std::string& help);
  Option* find_option(const std::string& name) const;
  std::string help_text() const;
  std::string prefix() const;  // "read program: " for a message; "" for the program itself
  // Reads args from i on; the root keeps the outcome.
  Parsed read(const std::vector<std::string>& args, size_t i, Command& root);
  Parsed finish(Command& root);
  void run_callbacks();
};

}  // namespace kor::cli
