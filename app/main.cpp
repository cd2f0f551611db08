// Querbit: a desktop SQL query tool. Everything happens in RunQuerbit.
#include "app/Startup.h"

int main(int argc, char** argv) {
    return RunQuerbit(argc, argv);
}
