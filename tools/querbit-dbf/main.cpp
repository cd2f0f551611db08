#include "tools/querbit-dbf/DbfTool.h"

#include <iostream>

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    // Reading the input must not flush the output at every character.
    std::cin.tie(nullptr);
    std::vector<std::string> args(argv + 1, argv + argc);
    return RunDbfTool(args, std::cin, std::cout, std::cerr);
}
