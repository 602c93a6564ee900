/* A client of the installed package: lists the boards as 'kavrilo list' does. */
#include <stdio.h>

#include <kavrilo.h>

int main(void) {
  const int32_t count = enumdevices();
  printf("%d boards\n", (int)count);
  for (int32_t i = 0; i < count; ++i)
    printf("%d %s %s %s\n", (int)i, getserialnumber(i), getproductname(i), getproductversion(i));
  printf("opening: %s\n", geterrorstring(opendevicebyindex(0)));
  return 0;
}
