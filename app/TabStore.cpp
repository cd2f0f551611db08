/*
 * Keeps query tabs as files in one folder and uses a flock on a lock file per owner to tell
 * running processes from gone ones. Write takes the process's own lock first, then formats the tab
 * and renames a finished temporary file into place. ClaimOrphans goes the other way: it groups
 * files by owner, takes the free locks and parses the tabs, holding the open descriptors in
 * m_claims until DiscardClaimed or ReleaseClaims ends the claims.
 */
#include "app/TabStore.h"

#include "platform/core/Exception.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char MagicLine[] = "Querbit unsaved query tab";
constexpr char TabSuffix[] = ".tab";
constexpr char LockSuffix[] = ".lock";
constexpr char TempMarker[] = ".tmp";

std::string Local(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

QString Reason() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Percent-encoding also covers CR and LF (%0D, %0A), so no caption or file name can break the
// header into extra lines.
QByteArray Encoded(const QString& text) {
    return QUrl::toPercentEncoding(text);
}

QString Decoded(const QByteArray& text) {
    return QUrl::fromPercentEncoding(text);
}

// "<owner>-<serial>.tab" -> owner and serial; false for other names.
bool SplitTabName(const QString& fileName, QString& owner, quint64& serial) {
    if (!fileName.endsWith(QLatin1String(TabSuffix)))
        return false;
    const QString stem = fileName.chopped(int(std::strlen(TabSuffix)));
    // The owner has a dash of its own, so the split is at the last one: "4242-9f-7.tab" gives
    // owner "4242-9f" and serial 7. A dash that is absent (-1) or comes first (0) leaves no owner.
    const qsizetype dash = stem.lastIndexOf(u'-');
    if (dash <= 0)
        return false;
    bool ok = false;
    serial = stem.mid(dash + 1).toULongLong(&ok);
    owner = stem.left(dash);
    return ok && !owner.contains(u'/');
}

// Writes all bytes; false with errno set on failure.
bool WriteAll(int fd, const QByteArray& data) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, std::size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A return of 0 sets no errno, and the caller builds its message from errno.
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

QByteArray FormatStoredTab(const TStoredTab& tab) {
    QByteArray data;
    data += MagicLine;
    data += "\r\nCaption=" + Encoded(tab.Caption);
    data += "\r\nFileName=" + Encoded(tab.FileName);
    data += "\r\nCodePage=" + QByteArray::number(tab.CodePage);
    data += "\r\n\r\n";
    data += FormatQueryFile(tab.Content);
    return data;
}

TStoredTab ParseStoredTab(const QByteArray& data) {
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (!data.startsWith(QByteArray(MagicLine) + "\r\n") || end < 0)
        throw Exception("Not an unsaved query tab");
    TStoredTab tab;
    const QList<QByteArray> header = data.left(end).split('\n');
    for (qsizetype i = 1; i < header.size(); ++i) {
        // Splitting at LF leaves a CR on each line but the last, whose line end was cut off
        // together with the blank line.
        const QByteArray line = header[i].endsWith('\r') ? header[i].chopped(1) : header[i];
        const qsizetype equals = line.indexOf('=');
        const QByteArray key = line.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : line.mid(equals + 1);
        if (key == "Caption")
            tab.Caption = Decoded(value);
        else if (key == "FileName")
            tab.FileName = Decoded(value);
        else if (key == "CodePage")
            tab.CodePage = value.toInt();
    }
    // Skips the four bytes CR LF CR LF. Since end is their first occurrence, blank lines inside
    // the content stay part of it.
    tab.Content = ParseQueryFile(data.mid(end + 4));
    return tab;
}

TTabStore::TTabStore(QString folder) : m_folder(std::move(folder)) {
    // Process ids are reused, so the random part keeps a new process from taking the names of a
    // gone one that had the same id.
    const quint64 random = QRandomGenerator::system()->generate64();
    m_owner = QString::number(::getpid()) + u'-' + QString::number(random, 16);
}

TTabStore::~TTabStore() {
    ReleaseClaims();
    if (m_lockFd < 0)
        return;
    // Tabs of this process still here (the window went without closing
    // them) are offered at the next start once the lock is gone; without
    // any, the lock file goes too.
    bool ownTabsLeft = false;
    const QStringList names = QDir(m_folder).entryList({m_owner + "-*" + TabSuffix}, QDir::Files);
    ownTabsLeft = !names.isEmpty();
    if (!ownTabsLeft)
        ::unlink(Local(PathOf(m_owner + LockSuffix)).c_str());
    ::close(m_lockFd);
}

QString TTabStore::DefaultFolder() {
    // Only an absolute path counts; anything else is ignored, as the base
    // directory rules say.
    QString base = QString::fromLocal8Bit(qgetenv("XDG_STATE_HOME"));
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + "/.local/state";
    return base + "/querbit/tabs";
}

QString TTabStore::NewTabName() {
    return m_owner + u'-' + QString::number(++m_serial) + TabSuffix;
}

void TTabStore::MakeFolder() {
    const QString absolute = QDir::cleanPath(QDir(m_folder).absolutePath());
    QString partial;
    // mkdir makes one level only, so /a/b needs /a first, then /a/b. EEXIST also comes back when a
    // plain file has the name; the stat below catches that for the last level.
    for (const QString& part : absolute.split(u'/', Qt::SkipEmptyParts)) {
        partial += u'/' + part;
        if (::mkdir(Local(partial).c_str(), 0700) != 0 && errno != EEXIST)
            throw Exception("Unable to create the folder " + partial.toStdString() + ": " +
                            Reason().toStdString());
    }
    struct stat st {};
    if (::stat(Local(absolute).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw Exception("Unable to create the folder " + absolute.toStdString());
    if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != 0700)
        ::chmod(Local(absolute).c_str(), 0700);
}

void TTabStore::LockOwn() {
    if (m_lockFd >= 0)
        return;
    MakeFolder();
    const std::string path = Local(PathOf(m_owner + LockSuffix));
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Exception("Unable to create the lock file " + path + ": " + Reason().toStdString());
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Taken before close, which may change errno.
        const std::string reason = Reason().toStdString();
        ::close(fd);
        throw Exception("Unable to lock " + path + ": " + reason);
    }
    m_lockFd = fd;
}

void TTabStore::Write(const QString& name, const TStoredTab& tab) {
    const QString path = PathOf(name);
    auto fail = [&path](const QString& reason) {
        return Exception("Unable to write the unsaved tab " + path.toStdString() + ": " +
                         reason.toStdString());
    };
    try {
        LockOwn();
    } catch (const std::exception& error) {
        throw fail(QString::fromUtf8(error.what()));
    }
    static std::atomic<unsigned> counter{0};
    // The number sets apart temporaries of the same tab, and O_EXCL makes open fail on an existing
    // name. With its ending after ".tab", an unfinished write does not match the "*.tab" patterns.
    const QString temp = path + TempMarker + QString::number(counter.fetch_add(1));
    const std::string tempLocal = Local(temp);
    const int fd = ::open(tempLocal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw fail(Reason());
    QString reason;
    // Keeps the reason of the first failing step, so the cleanup calls that follow cannot replace
    // it.
    const auto step = [&reason](bool done) {
        if (!done && reason.isEmpty())
            reason = Reason();
        return done;
    };
    // fchmod is needed because the umask can take bits from the mode given to open. fsync precedes
    // the rename so that the old file is replaced only once the new bytes are flushed.
    bool ok =
        step(::fchmod(fd, 0600) == 0) && step(WriteAll(fd, FormatStoredTab(tab))) && step(::fsync(fd) == 0);
    // step stands on the left of &&, so the descriptor is closed even when an earlier step failed.
    ok = step(::close(fd) == 0) && ok;
    ok = ok && step(::rename(tempLocal.c_str(), Local(path).c_str()) == 0);
    if (!ok) {
        ::unlink(tempLocal.c_str());
        throw fail(reason);
    }
}

void TTabStore::Remove(const QString& name) {
    const std::string path = Local(PathOf(name));
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw Exception("Unable to remove the unsaved tab " + path + ": " + Reason().toStdString());
}

std::vector<TStoredTab> TTabStore::ClaimOrphans() {
    // A flock belongs to the open file description, so a lock kept from an earlier claim would
    // refuse a second open even in this process, and its owner would look alive. Earlier claims
    // are therefore closed first.
    ReleaseClaims();
    // Owner -> its tabs by serial.
    std::map<QString, std::map<quint64, QString>> byOwner;
    const QStringList names = QDir(m_folder).entryList({QString("*") + TabSuffix}, QDir::Files);
    for (const QString& name : names) {
        QString owner;
        quint64 serial = 0;
        // Keyed by number, serial 10 follows 9, where sorted file names would put 10 first.
        if (SplitTabName(name, owner, serial) && owner != m_owner)
            byOwner[owner][serial] = name;
    }
    // Owners that left a lock and no tab (their tabs were all saved or
    // closed before the end came): claimed too, so that the lock goes.
    for (const QString& lock : QDir(m_folder).entryList({QString("*") + LockSuffix}, QDir::Files)) {
        const QString owner = lock.chopped(int(std::strlen(LockSuffix)));
        // The bare subscript adds an entry with no files and leaves tabs already gathered for that
        // owner untouched.
        if (owner != m_owner)
            byOwner[owner];
    }
    std::vector<TStoredTab> tabs;
    for (const auto& [owner, files] : byOwner) {
        // The lock file is made when missing, so that two starting
        // processes agree on who takes the tabs.
        const std::string lockPath = Local(PathOf(owner + LockSuffix));
        const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            continue; // not ours to take when the lock cannot even be opened
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd); // the owner runs (or another process has claimed them)
            continue;
        }
        TClaim claim{owner, fd, {}};
        for (const auto& [serial, name] : files) {
            QFile file(PathOf(name));
            if (!file.open(QIODevice::ReadOnly))
                continue; // gone meanwhile (taken by another process)
            try {
                // Parsing comes first: when it throws, the name is not added to TabFiles, the list
                // DiscardClaimed removes.
                tabs.push_back(ParseStoredTab(file.readAll()));
                claim.TabFiles << name;
            } catch (const std::exception&) {
                // Not a tab file: neither offered nor removed.
            }
        }
        // Kept even without tabs: the descriptor holds the lock, and DiscardClaimed needs the
        // entry to remove the lock file.
        m_claims.push_back(std::move(claim));
    }
    return tabs;
}

void TTabStore::DiscardClaimed() {
    std::string firstError;
    // A failed removal does not stop the rest; the first message is kept for the end, and a file
    // already gone counts as removed.
    for (const TClaim& claim : m_claims) {
        for (const QString& name : claim.TabFiles) {
            const std::string path = Local(PathOf(name));
            if (::unlink(path.c_str()) != 0 && errno != ENOENT && firstError.empty())
                firstError = "Unable to remove the unsaved tab " + path + ": " + Reason().toStdString();
        }
        // Left-overs of writes the owner did not finish go with it.
        const QStringList temps =
            QDir(m_folder).entryList({claim.Owner + "-*" + TabSuffix + TempMarker + "*"}, QDir::Files);
        for (const QString& temp : temps)
            ::unlink(Local(PathOf(temp)).c_str());
        // The lock file stays while any tab of the owner is left (one that
        // is not a tab file, or could not be removed).
        if (QDir(m_folder).entryList({claim.Owner + "-*" + TabSuffix}, QDir::Files).isEmpty())
            ::unlink(Local(PathOf(claim.Owner + LockSuffix)).c_str());
    }
    // The locks are held until the removals are done, so no other process offers these tabs
    // halfway through. Releasing before the throw frees them on failure too.
    ReleaseClaims();
    if (!firstError.empty())
        throw Exception(firstError);
}

// Closing the descriptor drops the flock, which TClaim has no destructor to do. Clearing the list
// lets a second call find nothing to close.
void TTabStore::ReleaseClaims() {
    for (const TClaim& claim : m_claims)
        if (claim.LockFd >= 0)
            ::close(claim.LockFd);
    m_claims.clear();
}
