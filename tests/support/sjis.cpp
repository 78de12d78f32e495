#include "support/sjis.h"

#include <iconv.h>

#include <stdexcept>

std::string sjis(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == iconv_t(-1)) throw std::runtime_error("iconv cannot convert UTF-8 to CP932");
    std::string in = utf8, out(utf8.size() * 2 + 8, '\0');
    char* ip = in.data();
    char* op = out.data();
    size_t il = in.size(), ol = out.size();
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == size_t(-1) || il != 0) throw std::runtime_error("no CP932 form for " + utf8);
    out.resize(out.size() - ol);
    return out;
}
