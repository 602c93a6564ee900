/*
 * Splits a line in one pass over its characters, carrying the open quote and whether a word has
 * begun.
 */
#include "command_words.h"

namespace kavcli {

std::optional<std::vector<std::string>> commandWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = '\0';
  for (const char c : line) {
    if (quote != '\0') {
      if (c == quote) quote = '\0';
      else word += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      // A quote alone begins a word, so an empty pair counts: a '' b gives three words, the second
      // empty.
      inWord = true;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else if (c == '#' && !inWord) {
      break;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quote != '\0') return std::nullopt;
  if (inWord) words.push_back(word);
  if (!words.empty() && words.front() == "kavrilo") words.erase(words.begin());
  return words;
}

}  // namespace kavcli
