/*
 * Renders the tool's manual, as a man page or as Markdown, from the CLI11 command tree and a few
 * fixed tables. toolManual picks a writer and sends it the sections in one order; describeCommand
 * walks the commands depth first, and the writer appends each piece to its text, which is the
 * result. Command names, arguments and descriptions come from the tree, while the environment,
 * exit statuses, files and examples are kept by hand here. A run of list items must be closed
 * before the next heading or paragraph, which matters to the Markdown form only.
 */
#include "manual.h"

#include <memory>
#include <string_view>

#include "kavrilo.h"
#include "kavrilo/helpers.h"

namespace kavcli {

namespace {

struct Item {
  std::string term;
  std::string text;
};

// Has to read on from both titles, after the dash in the man page and after "is the tool to" in
// Markdown: a bare verb first and no full stop.
constexpr const char* kSummary =
    "drive a Kavrilo stepper-motor controller board from a terminal or a script";

const Item kEnvironment[] = {
    {"KAVRILO_SERIAL",
     "the serial number of the board to use when several are attached and neither --serial nor "
     "--index is given"},
    {"KAVRILO_SIM_DIR",
     "the run-time directory in which simulated boards (kavrilo-sim) announce themselves and in "
     "which the library looks for them; it must belong to the user and be writable by no one "
     "else"},
    {"XDG_RUNTIME_DIR",
     "without KAVRILO_SIM_DIR, simulated boards are looked for in $XDG_RUNTIME_DIR/kavrilo, and "
     "without either in /tmp/kavrilo-<uid>"},
    {"KAVRILO_LIBRARY",
     "read by the Python package, not by kavrilo: the libkavrilo.so it loads; kavrilo uses the "
     "library it was linked with (kavrilo --version names it)"},
};

// Kept by hand, so a change to the tool's exit codes has to be repeated here; interruptedExitCode
// in host_win32.cpp returns the 130 and 143.
const Item kExitStatus[] = {
    {"0", "done"},
    {"1",
     "the board failed or refused a command, stopped answering, or a wait timed out; a batch "
     "file could not be read"},
    {"2", "bad arguments: an unknown command or option, a missing or malformed value"},
    {"3",
     "no such board: none attached, not the one asked for, or it cannot be opened (its hidraw "
     "node's permissions)"},
    {"4",
     "the board is in use by another process (a board is open in one process at a time); the "
     "message names its pid and program, and under --json the error's \"holder\" member"},
    {"130", "interrupted by Ctrl-C (SIGINT): moving motors were braked first"},
    {"143", "terminated by SIGTERM: moving motors were braked first"},
};

const Item kFiles[] = {
    {"$KAVRILO_SIM_DIR, $XDG_RUNTIME_DIR/kavrilo, /tmp/kavrilo-<uid>",
     "the run-time directory of simulated boards: <serial>.board is a simulated board's socket, "
     "<serial>.lock the lock its one owner holds"},
    {"/dev/hidrawN", "a board on USB, listed through udev"},
    {"/usr/lib/udev/rules.d/70-kavrilo.rules",
     "the udev rule that gives the user at the seat access to a board's hidraw node (installed "
     "under the prefix's lib/udev/rules.d; with a prefix other than /usr copy it to "
     "/etc/udev/rules.d and run 'udevadm control --reload')"},
    {"share/bash-completion/completions/kavrilo",
     "the bash completion under the prefix, made by 'kavrilo completion'"},
};

// Meant for one shell, top to bottom: the directory is exported before kavrilo-sim starts, so that
// the simulator and the tool share it.
const char* const kExamples[] = {
    "export KAVRILO_SIM_DIR=$(mktemp -d)",
    "kavrilo-sim &",
    "kavrilo list",
    "kavrilo move 0 4000 --vmax 4000 --amax 8000 --plot profile.png",
    "kavrilo home 1 --velocity 3000",
    "kavrilo status --json",
    "printf 'move 0 0\\nwait 0\\nstatus\\n' | kavrilo run -",
};

// The two forms share one order of sections; each says how a heading, a paragraph, a term with
// its text and a block of commands look.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual void title() = 0;
  virtual void section(const std::string& name) = 0;
  virtual void subsection(const std::string& name) = 0;
  virtual void paragraph(const std::string& text) = 0;
  virtual void item(const std::string& term, const std::string& text) = 0;
  virtual void code(const std::vector<std::string>& lines) = 0;
  std::string text;
};

class RoffWriter : public Writer {
 public:
  void title() override {
    // The empty argument is the date, so the page does not change from day to day. NAME is written
    // here in the "name \- summary" shape that man-page indexers read; that dash is already roff,
    // so it stays outside escape.
    text += ".TH KAVRILO 1 \"\" \"kavrilo " + std::string(KAVRILO_VERSION_STRING) +
            "\" \"User Commands\"\n.SH NAME\nkavrilo \\- " + escape(kSummary) + "\n";
  }
  void section(const std::string& name) override { text += ".SH " + escape(name) + "\n"; }
  void subsection(const std::string& name) override { text += ".SS \"" + escape(name) + "\"\n"; }
  void paragraph(const std::string& body) override { text += ".PP\n" + escape(body) + "\n"; }
  void item(const std::string& term, const std::string& body) override {
    text += ".TP\n.B " + escape(term) + "\n" + escape(body) + "\n";
  }
  void code(const std::vector<std::string>& lines) override {
    text += ".PP\n.nf\n";
    for (const auto& line : lines) text += escape(line) + "\n";
    text += ".fi\n";
  }

 private:
  // Backslashes and minus signs as roff wants them; a line never starts as a request.
  static std::string escape(const std::string& plain) {
    std::string out;
    bool lineStart = true;
    for (const char c : plain) {
      // A full stop or an apostrophe starting a line would make roff read a request; \& prints
      // nothing and prevents that. So ".board" becomes "\&.board", "--json" becomes "\-\-json",
      // and the \n in the printf example becomes "\en".
      if (lineStart && (c == '.' || c == '\'')) out += "\\&";
      if (c == '\\')
        out += "\\e";
      else if (c == '-')
        out += "\\-";
      else
        out += c;
      lineStart = c == '\n';
    }
    return out;
  }
};

class MarkdownWriter : public Writer {
 public:
  void title() override {
    text += "# kavrilo: the command-line tool {#kavrilo_tool}\n\n`kavrilo` is the tool to " +
            std::string(kSummary) +
            ". This page is made from the tool's own command tree, as its man page and its bash "
            "completion are.\n\n";
  }
  void section(const std::string& name) override { text += "## " + name + "\n\n"; }
  void subsection(const std::string& name) override { text += "### " + escape(name) + "\n\n"; }
  void paragraph(const std::string& body) override { text += escape(body) + "\n\n"; }
  void item(const std::string& term, const std::string& body) override {
    // Calls the one-string code below, not the override that writes a block. The term goes in
    // unescaped, since backticks show it literally.
    text += "- " + code(term) + ": " + escape(body) + "\n";
    listOpen_ = true;
  }
  void code(const std::vector<std::string>& lines) override {
    closeList();
    text += "```sh\n";
    for (const auto& line : lines) text += line + "\n";
    text += "```\n\n";
  }
  // Ends a run of items with a blank line, and does nothing when no item is open, so a command
  // without options may call it too. section, subsection and paragraph do not call it: whoever
  // writes items has to.
  void closeList() {
    if (listOpen_) text += "\n";
    listOpen_ = false;
  }

 private:
  bool listOpen_ = false;
  static std::string code(const std::string& plain) { return "`" + plain + "`"; }
  // Doxygen's Markdown reads <word> as a tag, a backslash or @ as a command, and -- as a dash.
  static std::string escape(const std::string& plain) {
    std::string out;
    for (std::size_t i = 0; i < plain.size(); ++i) {
      // Both dashes are consumed at once, so "--json" becomes "\--json"; a single dash passes
      // unchanged, and "<uid>" becomes "\<uid\>".
      if (plain.compare(i, 2, "--") == 0) {
        out += "\\--";
        ++i;
        continue;
      }
      if (std::string_view("<>\\@$#%&").find(plain[i]) != std::string_view::npos) out += '\\';
      out += plain[i];
    }
    return out;
  }
};

// The subcommands to document. The filter that accepts everything makes CLI11 return the declared
// ones; a call without a filter returns those parsed from the command line. An empty group is how
// CLI11 hides a command, so those are left out.
std::vector<const CLI::App*> commandsOf(const CLI::App& command) {
  std::vector<const CLI::App*> subs;
  for (const CLI::App* sub :
       const_cast<CLI::App&>(command).get_subcommands([](const CLI::App*) { return true; }))
    if (!sub->get_group().empty()) subs.push_back(sub);
  return subs;
}

// All the option's names, followed by the kind of value if it takes one. Flags expect no items and
// positional arguments have no dashes, so both keep just the name. An option --vmax with the type
// name quoted below becomes "--vmax N".
std::string optionTerm(const CLI::Option& option) {
  std::string term = option.get_name(false, true);
  if (option.nonpositional() && option.get_items_expected_max() > 0) {
    // CLI11's type name with its checks ("INT:INT in [1 - 32767]"): only the kind of value.
    std::string type = option.get_type_name().substr(0, option.get_type_name().find(':'));
    if (type == "INT" || type == "UINT" || type.empty()) type = "N";
    term += " " + type;
  }
  return term;
}

// "kavrilo move TARGETS... [OPTIONS]": the command's path and its arguments.
std::string usageOf(const CLI::App& command, const std::string& path) {
  std::string usage = path;
  const auto subs = commandsOf(command);
  if (!subs.empty()) usage += " COMMAND";
  for (const CLI::Option* option : command.get_options()) {
    if (option->nonpositional()) continue;
    std::string word = option->get_name();
    if (option->get_expected_max() > 1) word += "...";
    usage += " " + (option->get_required() ? word : "[" + word + "]");
  }
  return usage + " [OPTIONS]";
}

// Writes a command before its subcommands, and the path grows with each level: "kavrilo params",
// then "kavrilo params set". The list has to be closed before the recursion, which opens with a
// heading.
void describeCommand(const CLI::App& command, const std::string& path, Writer& out) {
  out.subsection(usageOf(command, path));
  out.paragraph(command.get_description());
  for (const CLI::Option* option : command.get_options()) {
    const std::string name = option->get_name();
    if (name == "--help" || name == "-h,--help") continue;
    // Finds help by its long name, which CLI11 keeps without the dashes, whichever short names go
    // with it.
    if (option->nonpositional() && option->get_lnames().size() == 1 &&
        option->get_lnames().front() == "help")
      continue;
    out.item(optionTerm(*option), option->get_description());
  }
  if (auto* markdown = dynamic_cast<MarkdownWriter*>(&out)) markdown->closeList();
  for (const CLI::App* sub : commandsOf(command))
    describeCommand(*sub, path + " " + sub->get_name(), out);
}

void describeItems(const Item* begin, const Item* end, Writer& out) {
  for (const Item* item = begin; item != end; ++item) out.item(item->term, item->text);
  if (auto* markdown = dynamic_cast<MarkdownWriter*>(&out)) markdown->closeList();
}

}  // namespace

// ManPage gives roff and any other form Markdown. The commands and options must be declared before
// the call, since the page holds what the tree has at that moment.
std::string toolManual(const CLI::App& tool, ManualForm form) {
  std::unique_ptr<Writer> out;
  if (form == ManualForm::ManPage)
    out = std::make_unique<RoffWriter>();
  else
    out = std::make_unique<MarkdownWriter>();
  out->title();
  out->section("SYNOPSIS");
  out->paragraph(
      "kavrilo [--serial S | --index N] [--json] [--timeout MS] COMMAND [ARGUMENTS] "
      "[OPTIONS]");
  out->section("DESCRIPTION");
  out->paragraph(tool.get_description() +
                 " kavrilo drives a board over the library's public C interface. Simulated "
                 "boards (kavrilo-sim) are listed beside real ones, so every command works "
                 "without hardware. Velocities are in Hz (microsteps per second), "
                 "accelerations in Hz per second, positions in microsteps; I2C addresses in "
                 "7-bit form. Errors are one line on standard error, or under --json one object: "
                 "error, code, name, exit_code.");
  out->section("OPTIONS");
  out->paragraph("These options may come before or after the command's name.");
  for (const CLI::Option* option : tool.get_options()) {
    if (!option->nonpositional()) continue;
    out->item(optionTerm(*option), option->get_description());
  }
  if (auto* markdown = dynamic_cast<MarkdownWriter*>(out.get())) markdown->closeList();
  out->section("COMMANDS");
  for (const CLI::App* command : commandsOf(tool))
    describeCommand(*command, "kavrilo " + command->get_name(), *out);
  out->section("ENVIRONMENT");
  describeItems(std::begin(kEnvironment), std::end(kEnvironment), *out);
  out->section("EXIT STATUS");
  describeItems(std::begin(kExitStatus), std::end(kExitStatus), *out);
  // Relies on describeItems having closed the list; without the blank line Markdown would join
  // this paragraph to the last item.
  out->paragraph(
      "run ends at the first line that fails, with that line's exit status; a line "
      "that is not a good command ends it before the first line runs.");
  out->section("FILES");
  describeItems(std::begin(kFiles), std::end(kFiles), *out);
  out->section("EXAMPLES");
  out->code(std::vector<std::string>(std::begin(kExamples), std::end(kExamples)));
  out->section("SEE ALSO");
  out->paragraph(form == ManualForm::ManPage ? "kavrilo-sim(1)" : "kavrilo-sim --help");
  return out->text;
}

}  // namespace kavcli
