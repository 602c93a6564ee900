// kavrilo: the command-line tool for the Kavrilo stepper-motor controller board, over the
// library's public C interface.
#include <string>
#include <vector>

#include "host.h"
#include "tool.h"

int main(int argc, char** argv) {
  kavcli::host::installInterruptHandler();
  const std::vector<std::string> words(argv + 1, argv + argc);
  return kavcli::runCommandLine(words, kavcli::Options{});
}
