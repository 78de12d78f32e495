#include "pixel/convert.h"
#include "pixel/tile.h"
int untile(const uint8_t*, uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint16_t) { return -501; }
int untile_mips(const uint8_t*, uint8_t*, uint32_t, uint32_t, uint32_t, uint8_t, uint8_t*) { return -1; }
int swap_bytes(const uint8_t*, uint8_t*, uint32_t, uint8_t) { return -501; }
int conv_i4(const char*, uint8_t*, uint32_t, uint32_t, uint32_t) { return -1; }
int conv_i8(const char*, uint8_t*, uint32_t, uint32_t, uint32_t) { return -1; }
int conv_rgb565(const char*, uint8_t*, uint32_t, uint32_t, uint32_t) { return -1; }
int conv_a3rgb5(const char*, uint8_t*, uint32_t, uint32_t, uint32_t) { return -1; }
int conv_argb8(const char*, uint8_t*, uint32_t, uint32_t, uint32_t) { return -1; }
int conv_dxt1(const char*, uint8_t*, uint32_t, uint32_t, uint32_t) { return -1; }
int conv_ci4(const char*, uint8_t*, uint32_t, uint32_t, uint32_t, uint8_t) { return -1; }
int conv_ci8(const char*, uint8_t*, uint32_t, uint32_t, uint32_t, uint8_t) { return -1; }
void a3rgb5_to_argb8(const uint8_t*, uint8_t*) {}
uint8_t swap_a3rgb5(uint8_t*, uint32_t) { return 64; }
int conv_with_sink(uint8_t, const char*, uint8_t*, uint32_t, uint32_t, uint32_t, uint8_t, pixel_sink) { return -1; }
