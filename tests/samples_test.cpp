// The sample maker's command line: its usage on --help, and a wrong command
// line refused with the usage and exit status 2, in both cases without
// writing anything.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/testenv.h"

TEST(SampleMaker, HelpAndWrongCommandLinesWriteNothing) {
    struct tcase {
        std::vector<std::string> args;
        int status;
        bool usage_on_stdout;  // else on stderr
    };
    const tcase cases[] = {
        {{"--help"}, 0, true},
        {{"-h"}, 0, true},
        {{}, 2, false},
        {{"--help", "x"}, 2, false},
        {{"--bogus"}, 2, false},
        {{"--corpus"}, 2, false},
        {{"--bench", "x", "1"}, 2, false},
        {{"--bench", "x", "1", "many"}, 2, false},
        {{"--bench-aklz", "x", "0"}, 2, false},
        {{"--bench-aklz", "x", "1025"}, 2, false},
        {{"--bench-small", "x"}, 2, false},
        {{"--bench-small", "x", "10000"}, 2, false},
        {{"--bench-names", "x", "0"}, 2, false},
        {{"--bench-names", "x", "5", "6"}, 2, false},
        {{"a", "b"}, 2, false},
    };
    for (const tcase& c : cases) {
        std::string what = "velmora_samples";
        for (const std::string& a : c.args) what += " " + a;
        scoped_tmpdir tmp(false);
        const tool_result r = run_samples(c.args, tmp.path(), tmp / "err.txt");
        EXPECT_EQ(r.status, c.status) << what;
        const bytes err = read_file_bytes(tmp / "err.txt");
        const std::string usage = c.usage_on_stdout ? r.out : std::string(err.begin(), err.end());
        EXPECT_EQ(c.usage_on_stdout ? std::string(err.begin(), err.end()) : r.out, "") << what;
        // Every mode is named.
        EXPECT_EQ(usage.rfind("usage: velmora_samples DIR\n", 0), 0u) << what << ": " << usage;
        for (const char* mode : {"--corpus DIR", "--bench DIR MLD_COUNT MLL_MIB",
                                 "--bench-aklz DIR MLL_MIB", "--bench-small DIR COUNT",
                                 "--bench-names DIR COUNT", "--help"})
            EXPECT_NE(usage.find(std::string("velmora_samples ") + mode + "\n"), std::string::npos)
                << what << ": " << mode;
        EXPECT_EQ(list_dir(tmp.path()), std::vector<std::string>{"err.txt"}) << what;
    }
}
