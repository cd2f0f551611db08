#pragma once
// Makes a settings folder refuse new files, for the tests of failed settings
// writes. A normal user loses the folder's write bits. Root is not stopped by
// modes, so for root the folder is moved aside and a regular file takes its
// place: creating a file below it then fails for root as well (the settings
// file itself then reads as missing). Restore() undoes either.

#include <QDir>
#include <QFile>
#include <QString>
#include <sys/stat.h>
#include <unistd.h>

class TUnwritableFolder {
public:
    explicit TUnwritableFolder(const QString& folder) : m_folder(folder) {
        if (::geteuid() != 0) {
            ::chmod(m_folder.toLocal8Bit().constData(), 0555);
            return;
        }
        m_moved = QDir().rename(m_folder, m_folder + ".aside");
        QFile file(m_folder);
        if (file.open(QIODevice::WriteOnly))
            file.write("not a folder");
    }
    ~TUnwritableFolder() { Restore(); }
    TUnwritableFolder(const TUnwritableFolder&) = delete;
    TUnwritableFolder& operator=(const TUnwritableFolder&) = delete;

    void Restore() {
        if (::geteuid() != 0) {
            ::chmod(m_folder.toLocal8Bit().constData(), 0755);
            return;
        }
        if (m_moved) {
            QFile::remove(m_folder);
            QDir().rename(m_folder + ".aside", m_folder);
            m_moved = false;
        }
    }

private:
    QString m_folder;
    bool m_moved = false;
};
