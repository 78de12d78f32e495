#include "driver/driver.h"
#include "driver/names.h"
#include "driver/status.h"
uint8_t force_flag = 0;
int errormes(int code, const char*) { return code < -1 ? -1 : code; }
int get_fname(const char*, char*, char*, char*) { return -501; }
int get_ext(const char*, const char**) { return -501; }
int chk_fname(const char*, uint32_t) { return -1; }
int tool_main(int, char**) { return -1; }
