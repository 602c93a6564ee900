#include "bash_completion.h"

#include <algorithm>
#include <set>

#include "completion_values.h"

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

// The commands a user sees: those of a group (CLI11 hides a command with an empty group).
std::vector<const CLI::App*> subcommandsOf(const CLI::App& command) {
  std::vector<const CLI::App*> subs;
  for (const CLI::App* sub :
       const_cast<CLI::App&>(command).get_subcommands([](const CLI::App*) { return true; }))
    if (!sub->get_group().empty()) subs.push_back(sub);
  return subs;
}

// The shell words that offer `words`: a fixed list, or the listed serial numbers.
std::string valueList(const std::string& words) {
  if (words == kListedSerials) return "$(\"${COMP_WORDS[0]}\" list --serials 2>/dev/null)";
  return words;
}

struct Script {
  std::string known;             // case arms that follow the words into a subcommand
  std::string lists;             // case arms: the subcommands and options at each command
  std::string positionals;       // case arms "path:N": the values of the Nth argument
  std::string optionValues;      // case arms "path --option": the values of an option
  std::set<std::string> valued;  // the options that take a value, whose value is skipped
};

// One case of the word list for the command at `path` (its names after "kavrilo", blank-led),
// then the cases of its subcommands.
void addCases(const CLI::App& command, const std::string& path, const std::string& shared,
              Script& script) {
  std::string words;
  for (const CLI::App* sub : subcommandsOf(command)) words += " " + sub->get_name();
  const std::string own = optionWords(command);
  words += own;
  if (!path.empty())
    for (std::size_t at = 0; at < shared.size();) {
      const std::size_t end = std::min(shared.find(' ', at + 1), shared.size());
      const std::string option = shared.substr(at, end - at);  // " --name"
      if ((own + " ").find(option + " ") == std::string::npos) words += option;
      at = end;
    }
  script.lists +=
      "    \"" + path + "\") words=\"" + words.substr(words.empty() ? 0 : 1) + "\" ;;\n";
  int position = 0;
  for (const CLI::Option* option : command.get_options()) {
    const std::string offered = offeredValues(&command, option);
    if (option->nonpositional()) {
      if (option->get_items_expected_max() > 0)
        for (const auto& name : option->get_lnames()) {
          script.valued.insert("--" + name);
          if (!offered.empty())
            script.optionValues += "    \"" + path + " --" + name + "\") values=\"" +
                                   valueList(offered) + "\"; return_values=1 ;;\n";
        }
      continue;
    }
    // A list argument takes every word from its place on.
    const bool list = option->get_expected_max() > 1;
    const std::string place = list && position == 0 ? "*" : std::to_string(position);
    if (!offered.empty())
      script.positionals +=
          "    \"" + path + ":\"" + place + ") values=\"" + valueList(offered) + "\" ;;\n";
    ++position;
  }
  for (const CLI::App* sub : subcommandsOf(command)) {
    const std::string subPath = path + " " + sub->get_name();
    script.known += "      \"" + subPath + "\") path=\"$path $word\"; n=0; continue ;;\n";
    addCases(*sub, subPath, shared, script);
  }
}

}  // namespace

std::string bashCompletion(const CLI::App& tool) {
  Script script;
  addCases(tool, "", optionWords(tool, true), script);
  std::string valued;
  for (const auto& name : script.valued) valued += (valued.empty() ? "" : "|") + name;
  // Global options may come anywhere; their values are looked up at the top level too.
  return "# bash completion for kavrilo, made by 'kavrilo completion'\n"
         "_kavrilo() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} path=\"\"\n"
         "  local word words values=\"\" return_values=0 i n=0 skip=0\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    word=${COMP_WORDS[i]}\n"
         "    if ((skip)); then skip=0; continue; fi\n"
         "    case \"$word\" in\n"
         "      " +
         (valued.empty() ? std::string("--never-a-word") : valued) +
         ") skip=1; continue ;;\n"
         "      -*) continue ;;\n"
         "    esac\n"
         "    case \"$path $word\" in\n" +
         script.known +
         "    esac\n"
         "    n=$((n + 1))\n"
         "  done\n"
         "  if ((skip)); then\n"
         "    case \"$path $prev\" in\n" +
         script.optionValues +
         "    esac\n"
         "    if ((!return_values)); then\n"
         "      case \" $prev\" in\n" +
         script.optionValues +
         "      esac\n"
         "    fi\n"
         "    COMPREPLY=($(compgen -W \"$values\" -- \"$cur\"))\n"
         "    return\n"
         "  fi\n"
         "  case \"$path\" in\n" +
         script.lists +
         "    *) words=\"\" ;;\n"
         "  esac\n"
         "  if [[ $cur != -* ]]; then\n"
         "    case \"$path:$n\" in\n" +
         script.positionals +
         "    esac\n"
         "  fi\n"
         "  COMPREPLY=($(compgen -W \"$values $words\" -- \"$cur\"))\n"
         "}\n"
         "complete -F _kavrilo kavrilo\n";
}

}  // namespace kavcli
