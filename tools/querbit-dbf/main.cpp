#include "tools/querbit-dbf/DbfTool.h"

#include <iostream>

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    return RunDbfTool(args, std::cin, std::cout, std::cerr);
}
