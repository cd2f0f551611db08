// A child process for the tests of atomic exports: exports `rows` rows of a
// number and a 40-character text to FILE, and can make that export meet a
// full disk (a file size limit of BYTES: writes past it fail with "File too
// large") or be killed (SIGKILL to itself once it has read KILL rows).
//
//   querbit_export_writer FILE ROWS [--limit BYTES] [--kill-after KILL]
//
// Prints the rows written, or "error: <message>" and exits 1.
#include "export/ExportRows.h"
#include "platform/core/Exception.h"
#include "platform/dataset/MemDataSet.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

class TKillingSource : public TMemDataSet {
public:
    TKillingSource(TFieldDefs defs, long killAfter) : TMemDataSet(std::move(defs)), m_killAfter(killAfter) {}
    ~TKillingSource() override { Close(); }

protected:
    bool InternalNext() override {
        if (m_killAfter > 0 && ++m_moves >= m_killAfter)
            ::kill(::getpid(), SIGKILL);
        return TMemDataSet::InternalNext();
    }

private:
    long m_killAfter;
    long m_moves = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FILE ROWS [--limit BYTES] [--kill-after ROWS]\n", argv[0]);
        return 2;
    }
    const std::string file = argv[1];
    const long rows = std::atol(argv[2]);
    long killAfter = 0;
    for (int i = 3; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--limit") == 0) {
            // Past the limit write(2) fails with EFBIG instead of the signal.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlim_t bytes = static_cast<rlim_t>(std::atoll(argv[i + 1]));
            const rlimit limit{bytes, bytes};
            setrlimit(RLIMIT_FSIZE, &limit);
        } else if (std::strcmp(argv[i], "--kill-after") == 0) {
            killAfter = std::atol(argv[i + 1]);
        }
    }
    TFieldDefs defs;
    defs.Add("N", TFieldType::ftInteger, 0);
    defs.Add("NOTE", TFieldType::ftString, 40);
    TKillingSource source(defs, killAfter);
    const std::string note(40, 'x');
    for (long r = 1; r <= rows; ++r)
        source.AddRow({TValue::FromInt(r), TValue::FromText(note)});
    source.Open();
    TExportTarget target;
    target.FileName = file;
    target.TableName = "T";
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> written{0};
    try {
        std::printf("%lld\n", static_cast<long long>(ExportDataSet(source, target, stop, written)));
    } catch (const std::exception& e) {
        std::printf("error: %s\n", e.what());
        return 1;
    }
    return 0;
}
