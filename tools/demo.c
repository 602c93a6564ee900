/* A first look at the library: loads it and prints every result code with its text. */
#include <stdio.h>

#include "kavrilo.h"

int main(void) {
  static const int32_t classes[] = {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0xF};
  printf("Kavrilo result codes\n");
  for (unsigned c = 0; c < sizeof classes / sizeof classes[0]; ++c) {
    for (int32_t n = 0; n <= 14; ++n) {
      int32_t code = classes[c] * 0x10000 + n;
      const char* text = geterrorstring(code);
      if (code == 0 || (n > 0 && text[0] == 'E')) printf("  0x%05X  %s\n", (unsigned)code, text);
    }
  }
  return 0;
}
