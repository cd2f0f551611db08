// The dBase speed against GDAL on the same 1,000,000 rows: the demo's
// `measurements` (integer id and sensor, date-time text, date, real, one
// letter, a large integer, a label, a boolean), as CSV written by the sqlite3
// shell from the demo database beside this executable, and timed three ways,
// each as the wall time of the whole program:
//
//   create   querbit-dbf create (CSV to dBase) against
//            ogr2ogr -f "ESRI Shapefile" out.dbf in.csv, GDAL's CSV driver
//            told the same column types by a .csvt file beside the CSV
//   dump     querbit-dbf dump (dBase to CSV, into a file) of the table the
//            create wrote against ogr2ogr -f CSV out.csv of the same table
//   export   the .dbf export of `select * from measurements` from a query tab
//            (querbit_export_bench --export, F9 + export as that benchmark
//            counts it) against ogr2ogr -f "ESRI Shapefile" of the table
//
// Each side runs RUNS times, alternating with the others; the medians and the
// ratios (GDAL's time / ours) are printed beside the goal of 10x. A benchmark,
// not a test: it fails only when a measurement could not be made.
//
//   querbit_dbf_gdal_bench [--runs N] [--folder DIR] [DATABASE]
//
// DATABASE defaults to demo.db beside this executable (the build makes it);
// RUNS defaults to 3. Build it in RelWithDebInfo or Release.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double Goal = 10.0;

// The columns as the .dbf export plans them for the demo table (whole
// numbers N(20), the real F(20,8), the date-time as its text in C(35)).
const char* const Schema = "ID:Largeint,SENSOR_ID:Largeint,TAKEN_AT:String:35,TAKEN_ON:Date,VALUE:Float,"
                           "QUALITY:String:1,COUNTER:Largeint,LABEL:String:10,OK:Boolean";
// The same types for GDAL's CSV driver.
const char* const GdalTypes =
    "Integer64(20),Integer64(20),String(35),Date,Real(20.8),String(1),Integer64(20),"
    "String(10),Integer(Boolean)\n";

// Runs a program to its end, its standard input and output from and to the
// files given (empty: /dev/null), its messages thrown away unless it fails.
// Wall seconds, or nullopt when it could not run or did not exit with 0.
std::optional<double> Run(const std::vector<std::string>& args, const std::string& in = {},
                          const std::string& out = {}) {
    std::vector<std::string> strings = args;
    std::vector<char*> argv;
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string errFile =
        (fs::temp_directory_path() / ("querbit-dbf-gdal-bench-" + std::to_string(::getpid()) + ".err"))
            .string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.empty() ? "/dev/null" : in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::optional<double> seconds;
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        pid_t waited = 0;
        do
            waited = ::waitpid(pid, &status, 0);
        while (waited < 0 && errno == EINTR);
        if (waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    posix_spawn_file_actions_destroy(&actions);
    if (!seconds) {
        std::string command;
        for (const std::string& a : args)
            command += (command.empty() ? "" : " ") + a;
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::ifstream err(errFile);
        std::string line;
        for (int n = 0; n < 20 && std::getline(err, line); ++n)
            std::fprintf(stderr, "  %s\n", line.c_str());
    }
    std::error_code ignored;
    fs::remove(errFile, ignored);
    return seconds;
}

// The F9 + export seconds of one export of querbit_export_bench's child mode
// ("statement-ms export-ms rows ..." on its standard output).
std::optional<double> OurExport(const std::string& database, const std::string& file, long long rows) {
    const std::string figures = file + ".figures";
    const std::optional<double> ran =
        Run({QUERBIT_BENCH_EXPORT, "--export", database, "select * from measurements", file}, {}, figures);
    std::ifstream in(figures);
    double statementMs = 0, exportMs = 0;
    long long written = 0;
    const bool read = static_cast<bool>(in >> statementMs >> exportMs >> written);
    in.close();
    fs::remove(figures);
    if (!ran || !read)
        return std::nullopt;
    if (written != rows)
        std::fprintf(stderr, "the export wrote %lld rows, expected %lld\n", written, rows);
    return (statementMs + exportMs) / 1000.0;
}

struct TSide {
    std::vector<double> Seconds;
    int Failed = 0;
    void Add(const std::optional<double>& s) {
        if (s)
            Seconds.push_back(*s);
        else
            ++Failed;
    }
    double Median() const {
        if (Seconds.empty())
            return -1;
        std::vector<double> s = Seconds;
        std::sort(s.begin(), s.end());
        const std::size_t n = s.size();
        return n % 2 == 1 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    }
};

void Line(const char* name, const TSide& side, long long rows) {
    if (side.Median() < 0) {
        std::printf("  %-52s failed\n", name);
        return;
    }
    std::printf("  %-52s %8.3f s %11.0f rows/s", name, side.Median(), rows / side.Median());
    if (side.Failed > 0)
        std::printf("  (%d runs failed)", side.Failed);
    std::printf("\n");
}

// Returns whether the ratio could be worked out.
bool Ratio(const char* what, const TSide& ours, const TSide& gdal) {
    if (ours.Median() <= 0 || gdal.Median() <= 0) {
        std::printf("  %-30s no figure\n", what);
        return false;
    }
    const double r = gdal.Median() / ours.Median();
    std::printf("  %-30s %6.2fx  (goal >= %.0fx: %s)\n", what, r, Goal, r >= Goal ? "met" : "not met");
    return true;
}

fs::path ExecutableFolder() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path() : self.parent_path();
}

} // namespace

int main(int argc, char** argv) {
    int runs = 3;
    fs::path folder = fs::temp_directory_path() / ("querbit-dbf-gdal-bench-" + std::to_string(::getpid()));
    fs::path database = ExecutableFolder() / "demo.db";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(std::atoi(argv[++i]), 1);
        else if (arg == "--folder" && i + 1 < argc)
            folder = argv[++i];
        else
            database = arg;
    }
    if (!fs::exists(database)) {
        std::fprintf(stderr, "no demo database at %s (build the target querbit_demo)\n", database.c_str());
        return 1;
    }
    fs::create_directories(folder);
    const std::string csv = (folder / "measurements.csv").string();
    const std::string ours = (folder / "ours.dbf").string();
    const std::string gdal = (folder / "gdal.dbf").string();
    const std::string oursCsv = (folder / "ours.csv").string();
    const std::string gdalCsv = (folder / "gdal.csv").string();
    const std::string exported = (folder / "exported.dbf").string();
    const std::string shapeDir = (folder / "shape").string();

    // The rows as the sqlite3 shell writes them: a header line, NULL as an
    // empty field, booleans as 0 and 1.
    if (!Run({"sqlite3", "-csv", "-header", database.string(), "select * from measurements"}, {}, csv))
        return 1;
    {
        std::ofstream types(folder / "measurements.csvt");
        types << GdalTypes;
    }
    long long rows = -1;
    {
        std::ifstream in(csv);
        std::string line;
        while (std::getline(in, line))
            ++rows;
    }
    std::printf("dBase against GDAL: %lld rows of measurements (%s), %.1f MB of CSV; medians of %d runs, "
                "alternating; wall time of each whole program\n",
                rows, database.c_str(), fs::file_size(csv) / (1024.0 * 1024.0), runs);

    TSide ourCreate, gdalCreate, ourDump, gdalDump, ourExport, gdalExport;
    auto removeTable = [](const std::string& table) {
        fs::path p(table);
        for (const char* ext : {".dbf", ".cpg", ".dbt"})
            fs::remove(p.replace_extension(ext));
    };
    for (int run = 0; run < runs; ++run) {
        removeTable(ours);
        ourCreate.Add(Run({QUERBIT_BENCH_DBF_TOOL, "create", ours, "--schema", Schema}, csv));
        removeTable(gdal);
        gdalCreate.Add(Run({"ogr2ogr", "-f", "ESRI Shapefile", gdal, csv}));
        ourDump.Add(Run({QUERBIT_BENCH_DBF_TOOL, "dump", ours}, {}, oursCsv));
        fs::remove(gdalCsv);
        gdalDump.Add(Run({"ogr2ogr", "-f", "CSV", gdalCsv, ours}));
        removeTable(exported);
        ourExport.Add(OurExport(database.string(), exported, rows));
        fs::remove_all(shapeDir);
        gdalExport.Add(Run({"ogr2ogr", "-f", "ESRI Shapefile", shapeDir, database.string(), "measurements"}));
    }

    std::printf("CSV to dBase:\n");
    Line("querbit-dbf create", ourCreate, rows);
    Line("ogr2ogr -f \"ESRI Shapefile\" out.dbf in.csv (+ .csvt)", gdalCreate, rows);
    std::printf("dBase to CSV:\n");
    Line("querbit-dbf dump", ourDump, rows);
    Line("ogr2ogr -f CSV out.csv in.dbf", gdalDump, rows);
    std::printf("Query result to dBase:\n");
    Line(".dbf export from a query tab (F9 + export)", ourExport, rows);
    Line("ogr2ogr -f \"ESRI Shapefile\" dir demo.db measurements", gdalExport, rows);
    std::printf("Ratios (GDAL's time / ours; above 1 is faster):\n");
    bool all = Ratio("querbit-dbf create", ourCreate, gdalCreate);
    all = Ratio("querbit-dbf dump", ourDump, gdalDump) && all;
    all = Ratio(".dbf export", ourExport, gdalExport) && all;
    fs::remove_all(folder);
    return all ? 0 : 1;
}
