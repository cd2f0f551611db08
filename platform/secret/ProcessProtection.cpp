#include "platform/secret/ProcessProtection.h"

#include "platform/core/Exception.h"

#include <cerrno>
#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>

void MakeProcessUndumpable() {
    // The limit stops core files even where the system dumps processes
    // that are not dumpable for root (fs.suid_dumpable = 2).
    const rlimit noCore{0, 0};
    if (::setrlimit(RLIMIT_CORE, &noCore) != 0)
        throw Exception(std::string("Unable to switch off core dumps: ") + std::strerror(errno));
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        throw Exception(std::string("Unable to protect the process memory: ") + std::strerror(errno));
}
