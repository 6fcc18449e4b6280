/* A plain C program: the public header compiles as C and the shared library links. */
#include "tarnkel.h"

#include <stdio.h>
#include <string.h>

int main(void) {
  char version[TARNKEL_TEXT_SIZE];
  if (TarnKelGetApiVersion(version) != 0 || strcmp(version, "1.3") != 0) {
    fprintf(stderr, "unexpected API version '%s'\n", version);
    return 1;
  }
  if (TarnKelGetErrorLength(12345) != 0) return 1;
  printf("libtarnkel %s\n", version);
  return 0;
}
