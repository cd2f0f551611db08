// Appends records of C(30), N(20), F, D and L through TDbf, setting every field
// from text, then reads them all back by field text; then has GDAL (ogr2ogr from
// a CSV file to a dBase file, ogrinfo reading it) and python3-dbf do the same
// work, and prints records per second for each and the ratios.
//
//   querbit_dbf_bench [RECORDS [PEER_RECORDS [FOLDER]]]
//
// RECORDS defaults to 1,000,000; PEER_RECORDS (python3-dbf, which is slow) to
// 100,000; a negative PEER_RECORDS runs no peer at all. Rates are per second of
// wall time on one thread.

#include "dbf_units/Dbf.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

std::string Name(int i) {
    return "name " + std::to_string(i);
}
std::string Qty(int i) {
    return std::to_string(i);
}
std::string Price(int i) {
    return std::to_string(i / 4) + "." + std::to_string((i % 4) * 25);
}
std::string Day(int i) {
    std::string day = "0000-00-00";
    const int parts[3] = {1990 + i % 30, 1 + i % 12, 1 + i % 28};
    const int ends[3] = {3, 6, 9};
    for (int k = 0; k < 3; ++k)
        for (int at = ends[k], v = parts[k]; v > 0; --at, v /= 10)
            day[static_cast<std::size_t>(at)] = static_cast<char>('0' + v % 10);
    return day;
}
std::string Ok(int i) {
    return i % 2 == 0 ? "True" : "False";
}

double OurWrite(const std::string& path, int records) {
    const auto start = Clock::now();
    TDbf dbf;
    dbf.SetTableName(path);
    dbf.FieldDefs().AddFieldDef("NAME", TFieldType::ftString, 30, false);
    dbf.FieldDefs().AddFieldDef("QTY", TFieldType::ftLargeint, 20, false);
    dbf.FieldDefs().AddFieldDef("PRICE", TFieldType::ftFloat, 0, false);
    dbf.FieldDefs().AddFieldDef("DAY", TFieldType::ftDate, 0, false);
    dbf.FieldDefs().AddFieldDef("OK", TFieldType::ftBoolean, 0, false);
    dbf.CreateTableFromDefs();
    dbf.Open();
    TField& name = dbf.Fields(0);
    TField& qty = dbf.Fields(1);
    TField& price = dbf.Fields(2);
    TField& day = dbf.Fields(3);
    TField& ok = dbf.Fields(4);
    for (int i = 0; i < records; ++i) {
        dbf.Append();
        name.SetAsString(Name(i));
        qty.SetAsString(Qty(i));
        price.SetAsString(Price(i));
        day.SetAsString(Day(i));
        ok.SetAsString(Ok(i));
        dbf.Post();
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

void Line(const char* what, int records, double seconds, double ours) {
    if (seconds < 0) {
        std::printf("%-28s %12s\n", what, "not run");
        return;
    }
    const double rate = records / seconds;
    std::printf("%-28s %12.0f records/s   (%d records, %.3f s)", what, rate, records, seconds);
    if (ours > 0)
        std::printf("   we are %.1fx", rate > 0 ? ours / rate : 0.0);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    const int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int peerRecords = argc > 2 ? std::atoi(argv[2]) : 100000;
    const std::filesystem::path folder = argc > 3
                                             ? std::filesystem::path(argv[3])
                                             : std::filesystem::temp_directory_path() / "querbit-dbf-bench";
    std::filesystem::create_directories(folder);
    const std::string ours = (folder / "ours.dbf").string();
    std::filesystem::remove(ours);

    const double write = OurWrite(ours, records);
    std::size_t checksum = 0;
    const double read = OurRead(ours, records, checksum);
    const double ourWriteRate = records / write;
    const double ourReadRate = records / read;
    if (peerRecords < 0) { // ours only, for profiling
        Line("TDbf append", records, write, 0);
        Line("TDbf read", records, read, 0);
        std::filesystem::remove_all(folder);
        return 0;
    }

    // GDAL: the same records from a CSV file (written beforehand, not timed).
    const std::string csv = (folder / "source.csv").string();
    {
        std::ofstream out(csv);
        out << "NAME,QTY,PRICE,DAY,OK\n";
        for (int i = 0; i < records; ++i)
            out << Name(i) << ',' << Qty(i) << ',' << Price(i) << ',' << Day(i) << ','
                << (i % 2 == 0 ? "T" : "F") << '\n';
        std::ofstream types((folder / "source.csvt").string());
        types << "\"String(30)\",\"Integer64(20)\",\"Real(20.8)\",\"Date\",\"String(1)\"\n";
    }
    const std::string gdalOut = (folder / "gdal").string();
    std::filesystem::remove_all(gdalOut);
    const double gdalWrite =
        Shell("ogr2ogr -f 'ESRI Shapefile' '" + gdalOut + "' '" + csv + "' >/dev/null 2>&1");
    const double gdalRead = Shell("ogrinfo -al -q -ro '" + gdalOut + "' >/dev/null 2>&1");

    const std::string pyOut = (folder / "python.dbf").string();
    std::filesystem::remove(pyOut);
    double pyWrite = -1;
    double pyRead = -1;
    {
        const std::string command = "/usr/bin/python3 '" + std::string(QUERBIT_BENCH_PEER_SCRIPT) + "' '" +
                                    pyOut + "' " + std::to_string(peerRecords) + " 2>/dev/null";
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char word[16];
            double seconds;
            while (std::fscanf(pipe, "%15s %lf", word, &seconds) == 2)
                (std::string(word) == "write" ? pyWrite : pyRead) = seconds;
            ::pclose(pipe);
        }
    }

    std::printf("dBase benchmark: C(30), N(20), F(20,8), D, L; every field set and read as text\n");
    Line("TDbf append", records, write, 0);
    Line("TDbf read", records, read, 0);
    Line("GDAL ogr2ogr CSV -> dBase", records, gdalWrite, ourWriteRate);
    Line("GDAL ogrinfo read", records, gdalRead, ourReadRate);
    Line("python3-dbf append", peerRecords, pyWrite, ourWriteRate);
    Line("python3-dbf read", peerRecords, pyRead, ourReadRate);
    std::printf("(checksum %zu)\n", checksum);
    std::filesystem::remove_all(folder);
    return 0;
}
