#include "support/run_tool.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#ifndef VELMORA_TC_BIN
#define VELMORA_TC_BIN "velmora_tc"
#endif

static std::vector<std::string> tool_command() {
    std::vector<std::string> cmd;
    const char* env = std::getenv("VELMORA_TC_CMD");
    if (env && *env) {
        std::istringstream in(env);
        std::string w;
        while (in >> w) cmd.push_back(w);
    } else {
        cmd.push_back(VELMORA_TC_BIN);
    }
    return cmd;
}

tool_result run_tool(const std::vector<std::string>& args, const std::string& cwd,
                     unsigned long limit_fsize) {
    std::vector<std::string> argv_s = tool_command();
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        if (limit_fsize) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit rl{limit_fsize, limit_fsize};
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    tool_result r{{}, -1};
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, size_t(n));
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    return r;
}

std::string tool_banner() {
    return "Velmora -GameCube-  Texture Converter  v1.00\n"
           "Copyright (C) the velmora_tc developers\n\n";
}
