#include "load/load.h"
int read_file(char*, const char*, uint32_t) { return -1; }
int dec_lzss(const uint8_t*, uint8_t*, const uint8_t*, uint8_t*) { return -505; }
