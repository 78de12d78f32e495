// Recognising what a block holds and walking MLD tables and MLL/MLK archives.
// depth counts the containers around a block: 0 for a file's own block, one
// more for every entry of an MLD, MLL or MLK.
#pragma once
#include <cstdint>

// Blocks with more containers around them than this are refused.
constexpr unsigned max_nesting = 32;

// Drops one GCIX/GBIX prefix and hands the block to dec_gvr, dec_mld, dec_mll
// or dec_mlk by magic and by the extension of name.
// @return 0 a texture or at least one entry succeeded, -1 otherwise
int dec_data(uint8_t* data, uint32_t size, const char* name, unsigned depth = 0);

// @return 0 when at least one entry succeeded, -1 otherwise
int dec_mld(uint8_t* data, uint32_t size, unsigned depth = 0);
int dec_mll(uint8_t* data, uint32_t size, unsigned depth = 0);
int dec_mlk(uint8_t* data, uint32_t size, unsigned depth = 0);
