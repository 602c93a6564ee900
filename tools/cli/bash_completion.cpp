#include "bash_completion.h"

namespace kavcli {

namespace {

// The long names of the command's options; the shared ones of the top level without its --help
// and --version, which every subcommand lists (or lacks) on its own.
std::string optionWords(const CLI::App& command, bool shared = false) {
  std::string words;
  for (const CLI::Option* option : command.get_options()) {
    if (!option->nonpositional()) continue;
    for (const auto& name : option->get_lnames())
      if (!shared || (name != "help" && name != "version")) words += " --" + name;
  }
  return words;
}

std::vector<const CLI::App*> subcommandsOf(const CLI::App& command) {
  std::vector<const CLI::App*> subs;
  for (const CLI::App* sub : const_cast<CLI::App&>(command).get_subcommands([](const CLI::App*) { return true; }))
    subs.push_back(sub);
  return subs;
}

// One case of the word list for the command at `path` (its names after "kavrilo", blank-led),
// then the cases of its subcommands.
void addCases(const CLI::App& command, const std::string& path, const std::string& shared,
              std::string& known, std::string& lists) {
  std::string words;
  for (const CLI::App* sub : subcommandsOf(command)) words += " " + sub->get_name();
  words += optionWords(command);
  if (!path.empty()) words += shared;
  lists += "    \"" + path + "\") words=\"" + words.substr(words.empty() ? 0 : 1) + "\" ;;\n";
  for (const CLI::App* sub : subcommandsOf(command)) {
    const std::string subPath = path + " " + sub->get_name();
    known += "      \"" + subPath + "\") path=\"$path $word\" ;;\n";
    addCases(*sub, subPath, shared, known, lists);
  }
}

}  // namespace

std::string bashCompletion(const CLI::App& tool) {
  std::string known;
  std::string lists;
  addCases(tool, "", optionWords(tool, true), known, lists);
  return "# bash completion for kavrilo, made by 'kavrilo completion'\n"
         "_kavrilo() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} path=\"\" word words i\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    word=${COMP_WORDS[i]}\n"
         "    case \"$path $word\" in\n" +
         known +
         "    esac\n"
         "  done\n"
         "  case \"$path\" in\n" +
         lists +
         "    *) words=\"\" ;;\n"
         "  esac\n"
         "  COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
         "}\n"
         "complete -F _kavrilo kavrilo\n";
}

}  // namespace kavcli
