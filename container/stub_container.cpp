#include "container/container.h"
int dec_data(uint8_t*, uint32_t, const char*, unsigned) { return -1; }
int dec_mld(uint8_t*, uint32_t, unsigned) { return -1; }
int dec_mll(uint8_t*, uint32_t, unsigned) { return -1; }
int dec_mlk(uint8_t*, uint32_t, unsigned) { return -1; }
