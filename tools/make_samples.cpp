// Writes the demo's sample game files (generated, nothing from any game).
#include <cstdio>
int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::fprintf(stderr, "sample maker not built yet\n");
    return 1;
}
