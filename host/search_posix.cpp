#include "host/host.h"
// Placeholder until the POSIX search is written: nothing ever matches.
host_search* host_find_first(const char*, host_entry*) { return nullptr; }
bool host_find_next(host_search*, host_entry*) { return false; }
void host_find_close(host_search*) {}
void host_dir_part(const char*, char* dir) { dir[0] = 0; }
