// Path and name helpers. Bytes are scanned one by one; the backslash is the
// only directory separator, also as the second byte of a Shift-JIS character.
#pragma once
#include <cstddef>
#include <cstdint>

// Bytes of a path buffer: a path holds at most 255 bytes, then its zero. The
// directory buffer, the paths read_file opens and the search patterns all
// have this size.
constexpr size_t path_size = 256;

// Splits path into directory part (256-byte buffer, keeps its final backslash),
// base name (64) and extension (16); null outputs are not wanted.
// @return 0, -501 null path, -101 path >= 256, -103 extension >= 16, -102 base >= 64
[[nodiscard]] int get_fname(const char* path, char* dir, char* base, char* ext);

// Points *ext at the text after the last dot of a bare name (or at its end).
// @return 0, -501 null name or a name holding a backslash (*ext untouched)
[[nodiscard]] int get_ext(const char* name, const char** ext);

// Whether name can be an output file name: 1 to limit-1 printable ASCII bytes,
// none of " * / : < > ? \ |.
// @return 0 valid, -1 not valid, -501 null name
[[nodiscard]] int chk_fname(const char* name, uint32_t limit);
