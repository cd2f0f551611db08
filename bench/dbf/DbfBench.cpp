// Appends records of C(30), N(20), F, D and L through TDbf (setting every field
// from text, then Post) and through TDbfAppender (SetText, Post), then reads
// every value back by field text; the peers read the very file the engine
// wrote: GDAL printing every record (ogrinfo -al -q) and decoding without
// printing (ogrinfo -where a condition no record meets), python3-dbfread,
// shapelib's C library (querbit_dbf_shapelib_read, when built), python3-dbf
// (on a file of PEER_RECORDS records the engine wrote, beside our rate on the
// same count), and dd writing and reading as many bytes (page cache and
// conv=fsync). Each side runs RUNS times, alternating; medians and ratios are
// printed.
//
//   querbit_dbf_bench [RECORDS [PEER_RECORDS [FOLDER [RUNS]]]]
//
// RECORDS defaults to 1,000,000, PEER_RECORDS to 100,000 and RUNS to 5; a
// negative PEER_RECORDS runs no peer at all (for profiling). Rates are per
// second of wall time on one thread.

#include "dbf_units/Dbf.h"
#include "dbf_units/DbfAppender.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The five texts of record i ("name 7", "7", "1.75", "1997-08-08", "False"),
// written into strings kept from record to record, as a reader of a file or
// a query hands its texts over: what is timed is the engine's work, not the
// making of new strings.
struct TTexts {
    std::string Name;
    std::string Qty;
    std::string Price;
    std::string Day;
    std::string Ok;

    void Make(int i) {
        char b[32];
        std::memcpy(b, "name ", 5);
        char* const digits = b + 5;
        char* const end = PutDecimal(digits, i);
        Name.assign(b, end);
        Qty.assign(digits, end);
        char* p = PutDecimal(b, i / 4);
        *p++ = '.';
        Price.assign(b, PutDecimal(p, (i % 4) * 25));
        PutDigits(b, 1990 + i % 30, 4);
        b[4] = '-';
        PutDigits(b + 5, 1 + i % 12, 2);
        b[7] = '-';
        PutDigits(b + 8, 1 + i % 28, 2);
        Day.assign(b, 10);
        Ok.assign(i % 2 == 0 ? "True" : "False");
    }

private:
    // Writes v (0 or more) in decimal at p; returns the end.
    static char* PutDecimal(char* p, int v) {
        char reversed[12];
        int n = 0;
        do {
            reversed[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v > 0);
        while (n > 0)
            *p++ = reversed[--n];
        return p;
    }
    // Writes v as exactly `width` digits, zeros first.
    static void PutDigits(char* p, int v, int width) {
        for (int at = width - 1; at >= 0; --at, v /= 10)
            p[at] = static_cast<char>('0' + v % 10);
    }
};

// Creates the benchmark's table of five columns at `path` and opens it.
void CreateAndOpen(TDbf& dbf, const std::string& path) {
    dbf.SetTableName(path);
    dbf.FieldDefs().AddFieldDef("NAME", TFieldType::ftString, 30, false);
    dbf.FieldDefs().AddFieldDef("QTY", TFieldType::ftLargeint, 20, false);
    dbf.FieldDefs().AddFieldDef("PRICE", TFieldType::ftFloat, 0, false);
    dbf.FieldDefs().AddFieldDef("DAY", TFieldType::ftDate, 0, false);
    dbf.FieldDefs().AddFieldDef("OK", TFieldType::ftBoolean, 0, false);
    dbf.CreateTableFromDefs();
    dbf.Open();
}

double OurWrite(const std::string& path, int records) {
    const auto start = Clock::now();
    TDbf dbf;
    CreateAndOpen(dbf, path);
    TField& name = dbf.Fields(0);
    TField& qty = dbf.Fields(1);
    TField& price = dbf.Fields(2);
    TField& day = dbf.Fields(3);
    TField& ok = dbf.Fields(4);
    TTexts texts;
    for (int i = 0; i < records; ++i) {
        texts.Make(i);
        dbf.Append();
        name.SetAsString(texts.Name);
        qty.SetAsString(texts.Qty);
        price.SetAsString(texts.Price);
        day.SetAsString(texts.Day);
        ok.SetAsString(texts.Ok);
        dbf.Post();
    }
    dbf.Close();
    return Seconds(start);
}

double OurAppend(const std::string& path, int records) {
    const auto start = Clock::now();
    TDbf dbf;
    CreateAndOpen(dbf, path);
    {
        TDbfAppender appender(dbf);
        TTexts texts;
        for (int i = 0; i < records; ++i) {
            texts.Make(i);
            appender.SetText(0, texts.Name);
            appender.SetText(1, texts.Qty);
            appender.SetText(2, texts.Price);
            appender.SetText(3, texts.Day);
            appender.SetText(4, texts.Ok);
            appender.Post();
        }
    }
    dbf.Close();
    return Seconds(start);
}

double OurRead(const std::string& path, int records, std::size_t& checksum) {
    const auto start = Clock::now();
    TDbf dbf;
    dbf.SetTableName(path);
    dbf.ReadOnly = true;
    dbf.Open();
    int seen = 0;
    for (; !dbf.Eof(); dbf.Next(), ++seen)
        for (int f = 0; f < dbf.FieldCount(); ++f)
            checksum += dbf.Fields(f).AsString().size();
    dbf.Close();
    if (seen != records)
        std::fprintf(stderr, "read %d records, expected %d\n", seen, records);
    return Seconds(start);
}

double Shell(const std::string& command) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0)
        return -1;
    return Seconds(start);
}

// Runs a peer program that prints "WORD SECONDS ..." and returns its seconds
// (-1 when it failed or printed nothing of the kind; what it says on its
// stderr is shown). Its whole output is read before the pipe is closed, so
// that the peer never writes into a closed pipe, and a read interrupted by a
// signal is taken up again.
double Timed(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r"); // its errors reach our stderr
    if (!pipe)
        return -1;
    std::string output;
    char chunk[4096];
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe);
        output.append(chunk, n);
        if (n == sizeof chunk)
            continue;
        if (std::ferror(pipe) && errno == EINTR) {
            std::clearerr(pipe);
            continue;
        }
        break;
    }
    const bool succeeded = ::pclose(pipe) == 0;
    char word[16];
    double seconds = -1;
    if (std::sscanf(output.c_str(), "%15s %lf", word, &seconds) != 2 || !succeeded)
        return -1;
    return seconds;
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// The seconds of one side over the runs.
struct TSide {
    std::string Name;
    int Records = 0;
    std::vector<double> Seconds;
    double Median() const {
        std::vector<double> s;
        for (double v : Seconds)
            if (v >= 0)
                s.push_back(v);
        if (s.empty())
            return -1;
        std::sort(s.begin(), s.end());
        const std::size_t n = s.size();
        return n % 2 == 1 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    }
    double Rate() const {
        const double m = Median();
        return m > 0 ? Records / m : -1;
    }
};

void Line(const TSide& side) {
    if (side.Median() < 0) {
        std::printf("  %-40s %14s\n", side.Name.c_str(), "not run");
        return;
    }
    const auto failed =
        std::count_if(side.Seconds.begin(), side.Seconds.end(), [](double s) { return s < 0; });
    std::printf("  %-40s %12.0f records/s  (%d records, median %.3f s", side.Name.c_str(), side.Rate(),
                side.Records, side.Median());
    if (failed > 0)
        std::printf(", %ld of %zu runs failed", static_cast<long>(failed), side.Seconds.size());
    std::printf(")\n");
}

void Ratio(const char* what, const TSide& ours, const TSide& peer) {
    if (ours.Rate() <= 0 || peer.Rate() <= 0) {
        std::printf("  %-58s not run\n", what);
        return;
    }
    std::printf("  %-58s %6.2fx\n", what, ours.Rate() / peer.Rate());
}

} // namespace

int main(int argc, char** argv) {
    const int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int peerRecords = argc > 2 ? std::atoi(argv[2]) : 100000;
    const std::filesystem::path folder = argc > 3
                                             ? std::filesystem::path(argv[3])
                                             : std::filesystem::temp_directory_path() / "querbit-dbf-bench";
    const int runs = std::max(argc > 4 ? std::atoi(argv[4]) : 5, 1);
    std::filesystem::create_directories(folder);
    const std::string ours = (folder / "ours.dbf").string();
    const std::string appended = (folder / "appended.dbf").string();
    const std::string small = (folder / "small.dbf").string();
    const std::string python = (folder / "python.dbf").string();
    const std::string zeros = (folder / "dd.bin").string();
    const std::string script = std::string("/usr/bin/python3 ") + Quoted(QUERBIT_BENCH_PEER_SCRIPT);
    const bool peers = peerRecords >= 0;
    const int smallRecords = std::max(peerRecords, 1);

    TSide append{"TDbf append (fields, Post)", records, {}};
    TSide appender{"TDbfAppender append (SetText, Post)", records, {}};
    TSide read{"TDbf read of every value", records, {}};
    TSide ddWrite{"dd write, page cache", records, {}};
    TSide ddFsync{"dd write, conv=fsync", records, {}};
    TSide ddRead{"dd read", records, {}};
    TSide gdalPrint{"GDAL ogrinfo -al -q (printing)", records, {}};
    TSide gdalDecode{"GDAL ogrinfo -al -q -where (decoding)", records, {}};
    TSide dbfread{"python3-dbfread read", records, {}};
    TSide shapelib{"shapelib DBFReadStringAttribute read", records, {}};
    TSide smallAppend{"TDbf append (fields, Post)", smallRecords, {}};
    TSide smallRead{"TDbf read of every value", smallRecords, {}};
    TSide pyWrite{"python3-dbf append", smallRecords, {}};
    TSide pyRead{"python3-dbf read", smallRecords, {}};

    std::size_t checksum = 0;
    for (int run = 0; run < runs; ++run) {
        std::filesystem::remove(ours);
        std::filesystem::remove(appended);
        append.Seconds.push_back(OurWrite(ours, records));
        appender.Seconds.push_back(OurAppend(appended, records));
        if (!peers) {
            read.Seconds.push_back(OurRead(ours, records, checksum));
            continue;
        }
        // As many bytes as the table holds, in blocks of 1 MiB.
        const auto bytes = std::filesystem::file_size(ours);
        const std::string blocks = std::to_string((bytes + (1 << 20) - 1) >> 20);
        ddWrite.Seconds.push_back(
            Shell("dd if=/dev/zero of=" + Quoted(zeros) + " bs=1M count=" + blocks + " 2>/dev/null"));
        ddFsync.Seconds.push_back(Shell("dd if=/dev/zero of=" + Quoted(zeros) + " bs=1M count=" + blocks +
                                        " conv=fsync 2>/dev/null"));
        read.Seconds.push_back(OurRead(ours, records, checksum));
        ddRead.Seconds.push_back(Shell("dd if=" + Quoted(ours) + " of=/dev/null bs=1M 2>/dev/null"));
        gdalPrint.Seconds.push_back(Shell("ogrinfo -ro -al -q " + Quoted(ours) + " >/dev/null 2>&1"));
        gdalDecode.Seconds.push_back(
            Shell("ogrinfo -ro -al -q -where 'QTY < 0' " + Quoted(ours) + " >/dev/null 2>&1"));
        dbfread.Seconds.push_back(Timed(script + " dbfread " + Quoted(ours)));
#ifdef QUERBIT_BENCH_SHAPELIB_READ
        shapelib.Seconds.push_back(Timed(Quoted(QUERBIT_BENCH_SHAPELIB_READ) + " " + Quoted(ours)));
#else
        shapelib.Seconds.push_back(-1); // built without libshp-dev
#endif
        // python3-dbf is slow: a smaller table the engine wrote, and our
        // rates on the same count beside it.
        std::filesystem::remove(small);
        std::filesystem::remove(python);
        smallAppend.Seconds.push_back(OurWrite(small, smallRecords));
        pyWrite.Seconds.push_back(
            Timed(script + " dbf-write " + Quoted(python) + " " + std::to_string(smallRecords)));
        smallRead.Seconds.push_back(OurRead(small, smallRecords, checksum));
        pyRead.Seconds.push_back(Timed(script + " dbf-read " + Quoted(small)));
    }

    std::printf("dBase benchmark: C(30), N(20), F(20,8), D, L; every field set and read as text;\n"
                "medians of %d runs, each side alternating with the others\n",
                runs);
    std::printf("Append:\n");
    Line(append);
    Line(appender);
    if (peers) {
        Line(ddWrite);
        Line(ddFsync);
    }
    std::printf("Read:\n");
    Line(read);
    if (peers) {
        Line(ddRead);
        Line(gdalPrint);
        Line(gdalDecode);
        Line(dbfread);
        Line(shapelib);
        std::printf("On %d records (python3-dbf):\n", smallRecords);
        Line(smallAppend);
        Line(pyWrite);
        Line(smallRead);
        Line(pyRead);
        std::printf("Ratios (ours / theirs, records per second; above 1 is faster):\n");
        Ratio("TDbf append / dd conv=fsync", append, ddFsync);
        Ratio("TDbfAppender append / dd conv=fsync", appender, ddFsync);
        Ratio("TDbf append / dd page cache", append, ddWrite);
        Ratio("TDbf read / GDAL printing", read, gdalPrint);
        Ratio("TDbf read / GDAL decoding without printing", read, gdalDecode);
        Ratio("TDbf read / shapelib raw read", read, shapelib);
        Ratio("TDbf read / python3-dbfread", read, dbfread);
        Ratio("TDbf read / dd read", read, ddRead);
        Ratio("TDbf append / python3-dbf append (same count)", smallAppend, pyWrite);
        Ratio("TDbf read / python3-dbf read (same count)", smallRead, pyRead);
    }
    std::printf("(checksum %zu)\n", checksum);
    std::filesystem::remove_all(folder);
    return 0;
}
