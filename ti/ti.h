// velmora_ti: lists the textures of a game file and writes a copy of it with
// textures replaced from edited DDS files.
#pragma once

// The whole program. @return exit status: 0 done, 1 an image file was refused,
// 2 bad arguments or a game file that cannot be used
int ti_main(int argc, char** argv);
