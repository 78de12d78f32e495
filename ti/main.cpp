#include "ti/ti.h"

int main(int argc, char** argv) { return ti_main(argc, argv); }
