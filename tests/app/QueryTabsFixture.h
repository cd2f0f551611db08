#pragma once
// A main window with query tabs: helpers to open tabs, type into their
// editors and read the page control, over the main-window fixture.

#include "MainWindowFixture.h"
#include "query/QueryFrame.h"
#include "query/editor/SqlEditor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <ostream>

// Readable test output for texts and lists of texts.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

class TQueryTabsFixture : public TMainWindowFixture {
protected:
    void OpenSampleWindow() {
        ConnectSample();
        OpenWindow();
    }

    // The frame of the n-th query tab (from 0).
    TfQuery* Frame(int n) const { return window->QueryFrame(TfMain::FirstQueryPageIndex + n); }
    TSqlEditor& Editor(int n) const { return *Frame(n)->Editor(); }
    QString Caption(int n) const { return window->QueryTabCaption(TfMain::FirstQueryPageIndex + n); }
    // What the tab shows: the caption, with "*" while the editor is modified.
    QString TabText(int n) const { return window->PageControl()->tabText(TfMain::FirstQueryPageIndex + n); }
    QStringList Captions() const {
        QStringList captions;
        for (int n = 0; n < window->QueryTabCount(); ++n)
            captions << Caption(n);
        return captions;
    }
    int ActivePage() const { return window->PageControl()->currentIndex(); }

    // New, as the user runs it; checks that a tab came.
    TfQuery* NewTab() {
        const int before = window->QueryTabCount();
        EXPECT_TRUE(window->acFileNew()->Execute());
        EXPECT_EQ(window->QueryTabCount(), before + 1);
        return Frame(window->QueryTabCount() - 1);
    }
    // Types into the editor of the n-th tab at its caret, as the user does.
    void Type(int n, const QString& text) {
        for (const QChar c : text)
            Editor(n).TypeCharacter(c);
    }
    // The tab's whole editor text.
    QString Text(int n) const { return Editor(n).Lines().ToStringList().join('\n'); }

    // Released frames go once the event loop runs.
    static void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    QString QueryFolder() {
        const QString folder = dir.path() + "/queries";
        QDir().mkpath(folder);
        return folder;
    }
    static QByteArray ReadFile(const QString& fileName) {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }
    static void WriteFile(const QString& fileName, const QByteArray& data) {
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(data);
    }
    std::vector<TUiCall> Boxes() { return ui->Calls(TUiCallKind::MessageBox); }
    std::vector<TUiCall> SaveDialogs() { return ui->Calls(TUiCallKind::SaveFileName); }
};
