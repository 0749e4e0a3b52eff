/*
 * Prints a colour and the quit state, then succeeds only if the screen's pixel pointer is null.
 */
#include <common/CColor.h>
#include <display/CInput.h>
#include <display/CScreen.h>

#include <cstdio>

int main(int, char**) {
  CColor red(255, 0, 0);
  std::printf("%08X %d\n", red.Value(), CInput.QuitRequested() ? 1 : 0);
  return CScreen.pixels == nullptr ? 0 : 1;
}
