/*
 * Complete turns the editor's text and caret into a context, gathers entries from the statement
 * and from two name caches, and hands the editor a sorted list without duplicates. A cache miss
 * does not block: Tables or Fields goes through Refresh to Read, which queues the catalog call on
 * the connection's thread and queues the result back. The names are stored first, then Arrived may
 * run Complete anew, so one list can take several rounds. m_generation tells results of an
 * abandoned connection apart, and the m_waiting fields carry a request from one round to the next.
 */
#include "query/NameCompleter.h"

#include "data/access/Catalog.h"
#include "data/access/Connection.h"
#include "data/access/DriverTraits.h"
#include "data/access/Identifier.h"
#include "platform/core/ThreadHandOff.h"
#include "query/Completion.h"
#include "query/editor/SqlEditor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <algorithm>

namespace {

TDriverKind DriverOf(const TConnection& connection) {
    try {
        return connection.Driver();
    } catch (...) {
        return TDriverKind::SQLite; // an unknown provider reads no names anyway
    }
}

// Folds only A to Z ('M' is 77, 77 - 65 + 97 = 109, 'm') and leaves other letters as they are,
// where QString::toLower would also change letters such as 'Ä' and so could name another table.
QString LowerAscii(QString text) {
    for (QChar& c : text)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() - 'A' + 'a');
    return text;
}

// The table's name as the catalog reads take it: PostgreSQL folds unquoted
// names to lower case; SQLite has no schemas before its table names that
// these reads would take, and ignores letter case.
QString CatalogName(TDriverKind driver, const TDottedName& table) {
    if (table.empty())
        return {};
    const TDriverTraits& traits = Traits(driver);
    if (!traits.SchemaQualifiedNames)
        return QString::fromStdString(table.back().Text);
    QString name;
    for (const TNamePart& part : table) {
        QString text = QString::fromStdString(part.Text);
        // Folding comes before quoting: for PostgreSQL, Public."Order Notes" becomes public."Order
        // Notes". Quoted the other way round, the capital P would be kept as part of the name.
        if (!part.Quoted && traits.FoldsUnquotedToLower)
            text = LowerAscii(text);
        if (!name.isEmpty())
            name += u'.';
        name += QString::fromStdString(QuoteIdentifier(driver, text.toStdString()));
    }
    return name;
}

// Where the driver ignores letter case, Orders and orders share one cache entry and so one catalog
// read; elsewhere they stay two tables.
QString CacheKey(TDriverKind driver, const QString& catalogName) {
    return Traits(driver).CaseSensitiveNames ? catalogName : catalogName.toLower();
}

// Whether the connection's list of tables has the table a qualifier names.
bool ListHasTable(const QStringList& tables, const TDottedName& table) {
    QString dotted;
    bool quoted = false;
    for (const TNamePart& part : table) {
        if (!dotted.isEmpty())
            dotted += u'.';
        dotted += QString::fromStdString(part.Text);
        // One quoted part makes the whole comparison respect letter case, the unquoted parts
        // included.
        quoted = quoted || part.Quoted;
    }
    return std::any_of(tables.begin(), tables.end(), [&](const QString& name) {
        return name.compare(dotted, quoted ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0;
    });
}

// The two forms are kept apart because the user types without thinking of quotes: ord must find
// Order Notes, while the text inserted has to be the quoted name.
struct TEntry {
    QString Name;  // compared with the typed prefix
    QString Shown; // inserted
};

QStringList NamesOf(const std::vector<TNamePart>& parts) {
    QStringList names;
    for (const TNamePart& part : parts)
        names.append(QString::fromStdString(part.Text));
    return names;
}

QStringList CommonTableNames(const TCompletionContext& context) {
    QStringList names;
    for (const TCommonTable& table : context.CommonTables)
        names.append(QString::fromStdString(table.Name.Text));
    return names;
}

// An empty prefix matches every name, so a caret right after a dot or a blank offers the full
// list. `written` turns a matching name into its SQL form.
void AddMatching(std::vector<TEntry>& entries, const QStringList& names, const QString& prefix,
                 const std::function<QString(const QString&)>& written) {
    for (const QString& name : names)
        if (name.startsWith(prefix, Qt::CaseInsensitive))
            entries.push_back({name, written(name)});
}

} // namespace

TNameCompleter::TNameCompleter(TSqlEditor& editor, TConnection& connection, QObject* threadContext,
                               QObject* parent)
    : QObject(parent), m_editor(editor), m_connection(connection), m_threadContext(threadContext) {
    connect(&m_editor, &TSqlEditor::CompletionWanted, this, &TNameCompleter::Complete);
    connect(&m_editor, &TSqlEditor::CompletionCancelled, this, [this] {
        // Dropping the waiting request keeps names that arrive later from opening the list the
        // user has just closed.
        m_waiting = false;
        const QByteArray text = m_editor.Utf8Text();
        const TCompletionContext context =
            CompletionContextAt(std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                                static_cast<std::size_t>(m_editor.CaretOffset()), false);
        // The start of the typed name is remembered, not the caret, so typing on in the same name
        // still counts as the same place.
        m_cancelledAt = static_cast<long>(context.ReplaceFrom);
    });
}

void TNameCompleter::Reset() {
    // Reads under way carry the old number and are dropped on arrival. Clearing the caches also
    // puts their state back to Absent, so the next request starts a new read without waiting for
    // the old ones.
    ++m_generation;
    m_tables = {};
    m_fields.clear();
    m_waiting = false;
    m_editor.HideCompletionList();
}

// State is left alone: a read already running may have begun before the change, so its result is
// stored but the entry stays stale and is read once more at the next request.
void TNameCompleter::MarkStale() {
    m_tables.Stale = true;
    for (TNames& names : m_fields)
        names.Stale = true;
}

void TNameCompleter::Read(std::function<std::vector<std::string>(TConnection&)> read,
                          std::function<void(std::optional<QStringList>)> arrived) {
    ++m_readsInFlight;
    TConnection* connection = &m_connection;
    QPointer<TNameCompleter> self(this);
    const quint64 generation = m_generation;
    // On the connection's thread: the read. Back on this thread: the names,
    // through the application object, which lives on this thread and outlives
    // every tab; the completer itself is looked at only there (a QPointer is
    // not for other threads), so the read carries it along moved, not copied.
    QMetaObject::invokeMethod(m_threadContext,
                              HandedOff([connection, self = std::move(self), generation,
                                         read = std::move(read), arrived = std::move(arrived)]() mutable {
                                  std::optional<QStringList> names;
                                  // Nothing may be thrown out of a call run by the event loop, so
                                  // any failure ends here and travels on as an empty optional.
                                  try {
                                      QStringList list;
                                      for (const std::string& name : read(*connection))
                                          list.append(QString::fromStdString(name));
                                      names = std::move(list);
                                  } catch (...) {
                                      // No names: completion shows no box (see Refresh).
                                  }
                                  QMetaObject::invokeMethod(
                                      QCoreApplication::instance(),
                                      HandedOff([self = std::move(self), generation,
                                                 arrived = std::move(arrived), names = std::move(names)] {
                                          if (!self)
                                              return;
                                          // Counted down before the generation is compared, or
                                          // reads dropped after a Reset would stay in PendingReads
                                          // for good.
                                          --self->m_readsInFlight;
                                          if (generation != self->m_generation)
                                              return;
                                          // The names must be in the cache before Arrived, which
                                          // answers the request from it.
                                          arrived(names);
                                          self->Arrived();
                                      }),
                                      Qt::QueuedConnection);
                              }),
                              Qt::QueuedConnection);
}

void TNameCompleter::Refresh(TNames& names, std::function<std::vector<std::string>(TConnection&)> read,
                             std::function<TNames*()> target) {
    // At most one read per entry is under way in a generation: a Loading entry is left alone even
    // when stale, and a Ready one is read again only when stale.
    if (names.State == TState::Loading || (names.State == TState::Ready && !names.Stale))
        return;
    names.State = TState::Loading;
    // Cleared at the start and not on arrival, so that a MarkStale during the read survives it.
    names.Stale = false;
    m_readStarted = true;
    Read(std::move(read), [target = std::move(target)](std::optional<QStringList> list) {
        // The entry is looked up when the names arrive instead of being captured, because a QHash
        // may move its values when others are inserted.
        TNames* names = target();
        if (!names)
            return;
        // A failed read (no such table, no connection) counts as no names
        // until the next statement has run or the frame connects anew, so
        // typing on does not ask the catalog again at every key.
        if (list)
            names->Names = std::move(*list);
        names->HasNames = true;
        names->State = TState::Ready;
    });
}

const QStringList* TNameCompleter::Tables() {
    Refresh(
        m_tables, [](TConnection& connection) { return ReadTableAndViewNames(connection); },
        [this] { return &m_tables; });
    // HasNames decides, not State: during a second read the State is Loading, yet the former names
    // can still be offered.
    return m_tables.HasNames ? &m_tables.Names : nullptr;
}

const QStringList* TNameCompleter::Fields(const QString& catalogName) {
    const QString key = CacheKey(DriverOf(m_connection), catalogName);
    // Creates an Absent entry for a new table. The reference stays valid to the end of this method
    // because Refresh only queues the read and inserts nothing into the hash.
    TNames& entry = m_fields[key];
    const std::string table = catalogName.toStdString();
    Refresh(
        entry, [table](TConnection& connection) { return ReadFieldNames(connection, table); },
        [this, key]() -> TNames* {
            auto it = m_fields.find(key);
            return it == m_fields.end() ? nullptr : &*it;
        });
    return entry.HasNames ? &entry.Names : nullptr;
}

void TNameCompleter::Arrived() {
    // A request that waited for these names is answered now, at the caret as
    // it stands (the user may have typed on).
    if (m_waiting && m_editor.isVisible()) {
        // The request counts as asked only while the caret has not moved. After Ctrl+Space at
        // offset 7 and typing on to 9, it is answered like plain typing, which may well hide the
        // list.
        const bool asked = m_waitingAsked && m_editor.CaretOffset() == m_waitingCaret;
        m_waiting = false;
        Complete(asked);
    } else if (m_editor.CompletionListVisible()) {
        Complete(m_shownAsked); // names read again: the list shown follows them
    }
}

void TNameCompleter::Complete(bool asked) {
    // The context is computed from a view into this array, so the array must outlive the call.
    const QByteArray text = m_editor.Utf8Text();
    const long caret = m_editor.CaretOffset();
    const TCompletionContext context =
        CompletionContextAt(std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                            static_cast<std::size_t>(caret), asked);
    // This request replaces one still waiting; it is set again below if names are missing.
    m_waiting = false;
    const long replaceFrom = static_cast<long>(context.ReplaceFrom);
    if (context.Kind == TCompletionKind::None) {
        m_editor.HideCompletionList();
        return;
    }
    // Three cases: Ctrl+Space lifts the mark of a closed list; typing at the marked name leaves
    // the list closed; typing at another name lifts the mark, so coming back later opens the list
    // again.
    if (asked)
        m_cancelledAt = -1;
    else if (replaceFrom == m_cancelledAt && !m_editor.CompletionListVisible())
        return; // closed here by the user: only Ctrl+Space opens it again
    else if (replaceFrom != m_cancelledAt)
        m_cancelledAt = -1;

    const TDriverKind driver = DriverOf(m_connection);
    const QString prefix = QString::fromStdString(context.Prefix);
    const auto table = [driver](const QString& name) {
        return QString::fromStdString(QuoteTableName(driver, name.toStdString()));
    };
    const auto field = [driver](const QString& name) {
        return QString::fromStdString(QuoteIdentifier(driver, name.toStdString()));
    };
    std::vector<TEntry> entries;
    bool missing = false; // names still to come
    // Refresh sets this when it queues a read, so after the switch it tells whether this very
    // request started one.
    m_readStarted = false;
    switch (context.Kind) {
    case TCompletionKind::Tables:
        // A common table's name is a single part, so it is written as an identifier, like a field.
        AddMatching(entries, CommonTableNames(context), prefix, field);
        if (const QStringList* tables = Tables())
            AddMatching(entries, *tables, prefix, table);
        else
            missing = true;
        break;
    case TCompletionKind::Fields: {
        // A common table hides a catalog table of the same name. Its listed columns are the whole
        // answer, and no catalog read is started even when it lists none.
        if (const TCommonTable* common = FindCommonTable(context, context.Table)) {
            AddMatching(entries, NamesOf(common->Columns), prefix, field);
            break;
        }
        bool known = context.Resolved;
        // An unresolved qualifier is checked against the table list first, so a mistyped name does
        // not cause a field read. With nothing cached this takes two rounds: the tables arrive,
        // Complete runs again, and only then are the fields read.
        if (!known) {
            const QStringList* tables = Tables();
            missing = !tables;
            known = tables && ListHasTable(*tables, context.Table);
        }
        if (known) {
            if (const QStringList* fields = Fields(CatalogName(driver, context.Table)))
                AddMatching(entries, *fields, prefix, field);
            else
                missing = true;
        }
        break;
    }
    case TCompletionKind::Anything: {
        AddMatching(entries, CommonTableNames(context), prefix, field);
        // A table named twice, as in a self join, starts one read only, since the second call
        // finds the entry Loading; its doubled fields are removed below.
        for (const TTableReference& ref : context.References) {
            if (const TCommonTable* common = FindCommonTable(context, ref.Table)) {
                AddMatching(entries, NamesOf(common->Columns), prefix, field);
                continue;
            }
            if (const QStringList* fields = Fields(CatalogName(driver, ref.Table)))
                AddMatching(entries, *fields, prefix, field);
            else
                missing = true;
        }
        if (const QStringList* tables = Tables())
            AddMatching(entries, *tables, prefix, table);
        else
            missing = true;
        if (KeyWords)
            AddMatching(entries, KeyWords(), prefix, [](const QString& word) { return word; });
        break;
    }
    case TCompletionKind::None:
        break;
    }
    // m_readStarted covers stale names: they are offered at once, so nothing is missing, but the
    // list must still be built again when the fresh ones arrive.
    if (missing || m_readStarted) {
        // Answered again when the names arrive (read for the first time or anew).
        m_waiting = true;
        m_waitingAsked = asked;
        m_waitingCaret = caret;
    }

    // Sorted by the plain name, so an opening quote does not move an entry to the front. Names
    // equal but for letter case keep the order in which they were added.
    std::stable_sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) {
        return QString::compare(a.Name, b.Name, Qt::CaseInsensitive) < 0;
    });
    QStringList shown;
    QSet<QString> seen;
    // Compared by the inserted text: an id field found in two tables is shown once.
    for (const TEntry& entry : entries)
        if (!seen.contains(entry.Shown)) {
            seen.insert(entry.Shown);
            shown.append(entry.Shown);
        }
    // Kept for Arrived, which rebuilds a visible list in the same mode when no request is waiting.
    m_shownAsked = asked;
    m_editor.ShowCompletionList(shown, replaceFrom);
}
