// A process that keeps unsaved tabs in a store and then waits to be killed,
// for the tests of what a crashed process leaves behind:
//   querbit_tab_store_writer <folder> (<caption> <file name> <text> <parameter line>)...
// Writes one tab per group of four arguments ("" as parameter line: none),
// prints "ready" and waits until its standard input ends.
#include "app/TabStore.h"

#include <QString>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2 || (argc - 2) % 4 != 0) {
        std::cerr << "usage: querbit_tab_store_writer <folder> (<caption> <file name> <text> <parameter "
                     "line>)...\n";
        return 2;
    }
    try {
        TTabStore store(QString::fromLocal8Bit(argv[1]));
        for (int i = 2; i + 3 < argc; i += 4) {
            TStoredTab tab;
            tab.Caption = QString::fromLocal8Bit(argv[i]);
            tab.FileName = QString::fromLocal8Bit(argv[i + 1]);
            tab.Content.Lines = QString::fromLocal8Bit(argv[i + 2]).split(u'\n');
            if (argv[i + 3][0] != '\0')
                tab.Content.ParameterLines << QString::fromLocal8Bit(argv[i + 3]);
            store.Write(store.NewTabName(), tab);
        }
        std::cout << "ready" << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    return 0;
}
