// The events a run reports. The library prints nothing: it tells a reporter
// what happened, and each program prints (or keeps) what it needs.
// velmora_tc's console reporter prints the tool's exact console bytes.
#pragma once
#include <cstdint>

struct reporter {
    virtual ~reporter() = default;
    // A GVRT header was read: its format and palette bytes as stored, and its size.
    virtual void texture_header(uint8_t fmt, uint8_t pal, unsigned width, unsigned height) = 0;
    // The output name was taken; skipped: the texture is left out (else a
    // numbered name follows).
    virtual void existing_file(const char* name, bool skipped) = 0;
    // A DDS file of output format code was written under name.
    virtual void dds_written(uint8_t code, const char* name) = 0;
    // A DDS file of output format code could not be written; the error follows.
    virtual void dds_not_written(uint8_t code) = 0;
    // The work budget of the file name ran out: textures after that point
    // were left out.
    virtual void work_limit(const char* name) = 0;
    // A failure with its status code (below -1) and the operation label, or
    // the name of the file or texture for -202.
    virtual void error(int code, const char* label) = 0;
};

// Passes a status code on, reporting it first when it names a failure not
// yet reported (below -1). @return -1 for such a code, any other unchanged
[[nodiscard]] inline int report_status(reporter& rep, int code, const char* label) {
    if (code >= -1) return code;
    rep.error(code, label);
    return -1;
}
