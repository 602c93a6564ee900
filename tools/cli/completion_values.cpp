#include "completion_values.h"

#include <map>
#include <mutex>

namespace kavcli {

namespace {

// Keyed by the command's path and the option's name, which stay the same in every command tree
// the tool builds (a batch builds one a line).
std::string keyOf(const CLI::App* command, const CLI::Option* option) {
  std::string path;
  for (const CLI::App* at = command; at != nullptr && at->get_parent() != nullptr;
       at = at->get_parent())
    path = " " + at->get_name() + path;
  return path + "\t" + option->get_name();
}

struct Offers {
  std::mutex lock;
  std::map<std::string, std::string> words;
};

Offers& offers() {
  static Offers table;
  return table;
}

}  // namespace

void offerValues(const CLI::App* command, const CLI::Option* option, std::string words) {
  Offers& table = offers();
  const std::lock_guard<std::mutex> hold(table.lock);
  table.words[keyOf(command, option)] = std::move(words);
}

std::string offeredValues(const CLI::App* command, const CLI::Option* option) {
  Offers& table = offers();
  const std::lock_guard<std::mutex> hold(table.lock);
  const auto found = table.words.find(keyOf(command, option));
  return found == table.words.end() ? std::string() : found->second;
}

}  // namespace kavcli
