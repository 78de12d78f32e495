// The stb image library's PNG reader and writer, compiled here once. Only
// PNG is built in, without stdio: every file is read and written by the
// host's own functions. The dimension cap keeps a hostile header from
// asking for gigabytes; textures are at most 1,024 pixels a side.
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>
