/*
 * Builds the whole command tree for one command line, parses it, runs the command and turns the
 * outcome into an exit code. The command runs inside the parse call, so usage errors and failures
 * of the command itself both arrive as exceptions in the same try block. Before and after parsing,
 * small helpers look through the raw words to give clearer messages than CLI11 would. Failures
 * caught here go through reportFailure, as one line of text or one JSON object.
 */
#include "tool.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>

#include "arguments.h"
#include "commands/commands.h"
#include "completion_values.h"
#include "failure.h"
#include "host.h"
#include "kavrilo.h"
#include "kavrilo/helpers.h"
#include "output.h"
#include "result_names.h"
#include "serve/serve_command.h"

namespace kavcli {

namespace {

constexpr const char* kExitCodes =
    "Exit codes: 0 done, 1 the board failed or refused a command, 2 bad arguments, 3 no such "
    "board, 4 the board is in use by another process, 130 interrupted (Ctrl-C), 143 terminated "
    "(SIGTERM).\nSimulated boards: start "
    "kavrilo-sim; boards are looked for in $KAVRILO_SIM_DIR, else $XDG_RUNTIME_DIR/kavrilo, else "
    "/tmp/kavrilo-<uid>.";

// Shown as the footer of every command's help. The text is written by hand, so a change to the
// options or defaults in addGlobalOptions has to be repeated here.
constexpr const char* kGlobalOptions =
    "Options of every command, before or after its name:\n"
    "  --serial S     choose the board by serial number (else $KAVRILO_SERIAL; needed when\n"
    "                 several boards are attached, unless --index is given)\n"
    "  --index N      choose the board by its index in 'kavrilo list'\n"
    "  --json         print the result, or the error, as one JSON object\n"
    "  --timeout MS   milliseconds each board command may take (default 1000)\n"
    "  --profile FILE the stage profile naming the axes (else $KAVRILO_PROFILE, else\n"
    "                 $XDG_CONFIG_HOME/kavrilo/stages.toml)\n"
    "  -h, --help     show the help of the command\n";

// commandWord and unknownOption skip the word after each of these. A new shared option that takes
// a value must be listed, or in "--serial 7 list" terms its 7 would be taken for the command.
const std::vector<std::string> kValuedGlobalOptions = {"--serial", "--index", "--timeout",
                                                       "--profile"};

// The tool's version first, as help2man and scripts read it; then the library it loaded.
std::string versionText() {
  return std::string("kavrilo ") + KAVRILO_VERSION_STRING + "\nlibkavrilo " + kavrilo_version();
}

// CLI11 words a parse error on one or more lines; the tool prints one line, and where to look.
std::string oneLine(std::string text) {
  // Line breaks become spaces and those at the end are dropped: "a\nb\n" gives "a b".
  for (auto& c : text)
    if (c == '\n') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The first word that is neither an option nor the value of one of the tool's own options: the
// command's name, which CLI11 would otherwise only report as "a subcommand is required".
std::string commandWord(const std::vector<std::string>& words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Only the separate form matches here. "--serial=7" carries its value in the same word and is
    // passed over as an ordinary option.
    if (std::find(kValuedGlobalOptions.begin(), kValuedGlobalOptions.end(), word) !=
        kValuedGlobalOptions.end()) {
      // Steps over the value: in "--serial 7 list" the index goes from 0 to 1, the loop moves it
      // to 2, and "list" is returned.
      ++i;
    } else if (word == "--") {
      // After "--" the next word is taken as the command even if it begins with a dash.
      return i + 1 < words.size() ? words[i + 1] : std::string();
    } else if (word.empty() || word[0] != '-') {
      return word;
    }
  }
  return {};
}

// CLI11's "The following argument was not expected: --frob" as the tool says it: an unknown
// option, or words the command does not take.
std::string unexpectedWords(const std::string& text) {
  // Keeps what follows the first ": ", or the whole text when there is none; runCommandLine puts
  // ": " before an option it found itself to use the same path.
  const auto colon = text.find(": ");
  const std::string extras = colon == std::string::npos ? text : text.substr(colon + 2);
  const std::string hint = " ('kavrilo --help' or 'kavrilo COMMAND --help' shows usage)";
  // A single dashed word is called an option; "--frob x" contains a space and is reported as
  // unexpected arguments.
  if (!extras.empty() && extras[0] == '-' && extras.find(' ') == std::string::npos)
    return "unknown option '" + extras + "'" + hint;
  return "unexpected arguments: " + extras + hint;
}

// The first option before the command's name that the tool does not know; "" if none.
std::string unknownOption(const std::vector<std::string>& words) {
  static const std::vector<std::string> known = {"--json", "--help", "-h", "--version"};
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Cuts at "=" so that "--timeout=50" is recognised as --timeout; a word without "=" stays
    // whole.
    const std::string name = word.substr(0, word.find('='));
    if (std::find(kValuedGlobalOptions.begin(), kValuedGlobalOptions.end(), name) !=
        kValuedGlobalOptions.end()) {
      // The next word is a value only when this one had no "=" part.
      if (name == word) ++i;
    } else if (word.empty() || word[0] != '-') {
      return {};
    } else if (std::find(known.begin(), known.end(), word) == known.end()) {
      return word;
    }
  }
  return {};
}

bool hasWord(const std::vector<std::string>& words, const char* wanted) {
  return std::find(words.begin(), words.end(), wanted) != words.end();
}

// Given a filter, get_subcommands searches all registered commands, not just those parsed, so this
// works before parsing.
bool isCommand(CLI::App& tool, const std::string& word) {
  const auto found =
      tool.get_subcommands([&](const CLI::App* command) { return command->get_name() == word; });
  return !found.empty();
}

// The options every command shares, also listed in every command's --help.
void addGlobalOptions(CLI::App& tool, Options& options) {
  CLI::Option* serialOption =
      tool.add_option("--serial", options.serial,
                      "choose the board by its serial number (else $KAVRILO_SERIAL)")
          ->check(CLI::Validator(
              [](std::string& serial) {
                // A CLI11 validator returns its complaint as text, and an empty text means the
                // value is accepted.
                return serial.empty() ? std::string("wants a serial number, not empty text")
                                      : std::string();
              },
              "SERIAL"));
  offerValues(&tool, serialOption, kListedSerials);
  // The transform runs ahead of the check, so the sign is tested on the converted number. Giving
  // both --index and --serial is a parse error.
  tool.add_option("--index", options.index, "choose the board by its index in 'kavrilo list'")
      ->transform(decimalOrHex())
      ->check(CLI::NonNegativeNumber)
      ->excludes("--serial");
  tool.add_flag("--json", options.json, "print the result, or the error, as one JSON object");
  // Accepts 1 to 600000 ms, that is up to ten minutes; 0 is refused.
  tool.add_option("--timeout", options.timeoutMs,
                  "milliseconds each board command may take (default 1000)")
      ->transform(decimalOrHex())
      ->check(CLI::Range(1, 600000));
  tool.add_option("--profile", options.profile,
                  "the stage profile naming the axes (else $KAVRILO_PROFILE)");
}

// Goes down through nested commands as well. The filter that accepts everything is needed because
// without one get_subcommands returns only parsed commands, and none are parsed yet.
void addGlobalOptionsFooter(CLI::App& command) {
  for (CLI::App* sub : command.get_subcommands([](const CLI::App*) { return true; })) {
    sub->footer([] { return std::string(kGlobalOptions); });
    addGlobalOptionsFooter(*sub);
  }
}

// A result of 0 means no board result lies behind the failure, and code and name are then null in
// the JSON. Details appear only in the JSON form.
void reportFailure(const std::string& message, int exitCode, std::int32_t result, bool json,
                   const Value& details = Value()) {
  if (json) {
    Value error{{"error", message},
                {"code", result != 0 ? Value(result) : Value()},
                {"name", result != 0 ? Value(resultName(result)) : Value()},
                {"exit_code", exitCode}};
    if (details.is_object()) error.update(details);
    std::fprintf(stderr, "%s\n", toJson(error).c_str());
  } else {
    std::fprintf(stderr, "kavrilo: %s\n", message.c_str());
  }
}

}  // namespace

int runCommandLine(const std::vector<std::string>& words, const Options& defaults,
                   const CommandLineSource& source) {
  // Works on a copy, so options given on one batch line do not carry over to the next. It is
  // declared before the tool because CLI11 writes parsed values straight into it.
  Options options = defaults;
  CLI::App tool("Control a Kavrilo stepper-motor controller board (or its simulator).", "kavrilo");
  tool.footer(kExitCodes);
  tool.require_subcommand(1);
  // Commands copy this setting from their parent when they are created, so it must be set before
  // any of them is added.
  tool.fallthrough();  // the shared options also follow the command's name
  tool.set_version_flag(
      "--version", [] { return versionText(); }, "show the tool's version and exit");
  addGlobalOptions(tool, options);

  addBoardCommands(tool, options);
  addMoveCommand(tool, options);
  addMotionCommands(tool, options);
  addHomeCommand(tool, options);
  addStatusCommands(tool, options);
  addParameterCommands(tool, options);
  addI2cCommands(tool, options);
  addInputCommands(tool, options);
  addBatchCommand(tool, options, source);
  addProfileCommands(tool, options);
  addServeCommand(tool, options);
  addCompletionCommand(tool, options);
  // Has to follow the last command added, as it reaches only those already registered.
  addGlobalOptionsFooter(tool);

  // Taken from the raw words because parsing can fail before options.json is set, and that error
  // must be JSON too.
  const bool json = defaults.json || hasWord(words, "--json");
  const std::string prefix = source.where.empty() ? "" : source.where + ": ";
  // Reports the message and hands back the exit code, so each error path is a single return. For a
  // batch line the prefix makes it "FILE:LINE: message".
  const auto fail = [&](const std::string& message, int exitCode, std::int32_t result,
                        const Value& details = Value()) {
    reportFailure(prefix + message, exitCode, result, options.json || json, details);
    return exitCode;
  };
  const std::string command = commandWord(words);
  // Checked ahead of parsing so that the message can name the mistyped word. With no command word,
  // parsing goes on, since --help and --version need none.
  if (!command.empty() && !isCommand(tool, command))
    return fail("unknown command '" + command + "': 'kavrilo --help' lists the commands",
                kExitUsage, 0);
  // The order of the handlers matters: the version, help, required and extras exceptions all
  // derive from ParseError and must be caught before it, just as bad_alloc must come before
  // std::exception.
  try {
    // CLI11 takes its argument vector back to front and consumes it from the end.
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    tool.parse(reversed);
  } catch (const CLI::CallForVersion& version) {
    if (json)
      std::printf(
          "%s\n",
          toJson({{"tool", KAVRILO_VERSION_STRING}, {"library", kavrilo_version()}}).c_str());
    else
      std::printf("%s\n", version.what());
    return kExitOk;
  } catch (const CLI::CallForHelp& help) {
    return tool.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return tool.exit(help);
  } catch (const CLI::RequiredError& error) {
    // RequiredError also covers a required argument missing from a command. Without a filter
    // get_subcommands lists parsed commands only, so an empty list means that no command was
    // given.
    if (tool.get_subcommands().empty()) {
      // For "kavrilo --frob" the unknown option is the more useful complaint than the missing
      // command.
      const std::string unknown = unknownOption(words);
      if (!unknown.empty()) return fail(unexpectedWords(": " + unknown), kExitUsage, 0);
      return fail("no command given: 'kavrilo --help' lists the commands", kExitUsage, 0);
    }
    return fail(oneLine(error.what()) + " ('kavrilo " + command + " --help' shows usage)",
                kExitUsage, 0);
  } catch (const CLI::ExtrasError& error) {
    return fail(unexpectedWords(error.what()), kExitUsage, 0);
  } catch (const CLI::ParseError& error) {
    return fail(
        oneLine(error.what()) + " ('kavrilo --help' or 'kavrilo COMMAND --help' shows usage)",
        kExitUsage, 0);
  } catch (const CheckedOnly&) {
    // A command that ends by throwing this counts as done and prints nothing here.
    return kExitOk;
  } catch (const Failure& failure) {
    // The exit code is still passed on, so a failure inside a batch is not lost for the caller.
    if (failure.what()[0] == '\0') return failure.exitCode();  // said already, by a batch line
    return fail(failure.what(), failure.exitCode(), failure.result(), failure.details());
  } catch (const std::bad_alloc&) {
    return fail("out of memory", kExitCommandFailed, 0);
  } catch (const std::exception& error) {
    return fail(error.what(), kExitCommandFailed, 0);
  }
  return kExitOk;
}

}  // namespace kavcli
