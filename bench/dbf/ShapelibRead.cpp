// Reads every value of a dBase file through shapelib's C library, as its raw
// text, and prints the seconds that took: the shapelib peer of the dBase
// benchmark (one process for the whole file, not one per record).
//
//   querbit_dbf_shapelib_read FILE

#include <chrono>
#include <cstdio>
#include <cstring>
#include <shapefil.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    DBFHandle dbf = DBFOpen(argv[1], "rb");
    if (!dbf) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    const int records = DBFGetRecordCount(dbf);
    const int fields = DBFGetFieldCount(dbf);
    std::size_t checksum = 0;
    for (int r = 0; r < records; ++r)
        for (int f = 0; f < fields; ++f)
            if (const char* text = DBFReadStringAttribute(dbf, r, f))
                checksum += std::strlen(text);
    DBFClose(dbf);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("read %.6f %d %zu\n", seconds, records, checksum);
    return 0;
}
