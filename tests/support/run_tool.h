// End-to-end runner: starts the built tool in a given working directory and
// collects its stdout bytes and exit status.
//
// The command that starts the tool comes from the environment variable
// VELMORA_TC_CMD when it is set (split at spaces, e.g. "wine /path/velmora_tc.exe"),
// otherwise it is the binary this build made. The same table of cases can
// so run against another build of the tool.
#pragma once
#include <string>
#include <vector>

struct tool_result {
    std::string out;  // stdout, byte for byte
    int status;       // exit status as the shell sees it (0..255), or -1 if it did not exit
};

// Runs the tool with args in directory cwd; stdin is /dev/null, stderr is
// passed through. limit_fsize, when not 0, caps the size of files the child
// may write (RLIMIT_FSIZE) with SIGXFSZ ignored, so a write falls short.
tool_result run_tool(const std::vector<std::string>& args, const std::string& cwd,
                     unsigned long limit_fsize = 0);

// The banner and credit line that every run prints first.
std::string tool_banner();
