#include "dds/dds.h"
int dds_out(const char*, const uint8_t*, uint8_t, uint8_t, int32_t, int32_t, uint32_t) { return -602; }
