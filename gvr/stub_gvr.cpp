#include "gvr/gvr.h"
uint32_t img_counter = 0;
int dec_gvr(uint8_t*, uint32_t, const char*) { return -1; }
int calc_texsize(uint32_t, uint32_t, uint16_t, uint32_t, uint32_t*) { return -1; }
int get_outname(const char*, char*) { return 1; }
