#pragma once
// TDbf: the dBase table component, a dataset (TDataSet) whose rows are the
// records of one dBase table, so the export and the load treat it like any
// other dataset. It resolves the file path, implements the dataset's record
// hooks (fetching, field values, posting, deleting, memo contents, code-page
// translation) and leaves the file work to its engine (TDbfEngine).
//
// Paths: the table is ResolvedFolder + TableName (nothing is added to the
// name); FilePath is absolute or relative to the program's folder. The memo
// file is found beside the table in any letter case (DbfCompanionFiles.h);
// CreateTableFromDefs makes "<stem>.dbt" when a column needs one.
//
// Reading never writes: opening an existing table, reading it and closing it
// without posting leaves every file as it was, in every open mode. A missing
// memo file is created only for a table this open created; for an existing
// table its memo columns read as NULL (omNormal fails the open of a table that
// is not ReadOnly instead, unless IgnoreMissingMemo is set). MemoProblem() then holds the warning, which is
// also given to the information handler (DbfMessages.h), and memo values
// cannot be stored.
//
// FoxPro and Visual FoxPro tables are read with their ".fpt" memo files
// (UDbfFile.h, UDbfMemo.h). Writing stays in the dBase III and IV forms, so
// appending, posting, deleting and setting a value raise EDbfFileError
// "Visual FoxPro tables are read only: <file>" for a Visual FoxPro table and
// "Tables with a FoxPro .fpt memo file are read only: <file>" for any other
// table read with one; nothing is written to either.
//
// A column of a type this engine does not read fails the open with "Field
// 'X' is of an unknown type: the dBase type 'T', which this engine does not read".
//
// Values: character columns hold text in the table's code page: the one chosen
// (CodePage) when set; else the code page its ".cpg" file beside it names, when
// the language byte names none, names the same, or the table's text is valid in
// the file's code page; else its language byte's; else the OEM code page
// (DbfCodePage.h). A language byte naming a code page iconv does not convert
// (Mazovia, Kamenicky) fails the open with a message naming it, unless a code
// page is chosen or the ".cpg" names one. They reach the dataset as UTF-8
// through ConvertCodePage (or OnTranslate when set). Memo text is translated
// the same way, so memo files hold text in the table's code page as other dBase
// programs expect; Blob and Graphic contents are bytes and stay as stored. A date column holding a date that
// does not exist reads as NULL.
//
// Appending many records: TDbfAppender (DbfAppender.h) writes the same
// records as Append, setting the fields and Post, without the dataset's
// editing state; the export uses it.
//
// FieldDefs(): on a non-const TDbf this is the dBase column list used to create
// a table (AddFieldDef); the dataset's own field definitions stay reachable
// through TDataSet.
//
// A component and its engine are used by one thread at a time; components on
// one path share the table file through the registry of open files.

#include "dbf_units/DbfFieldValue.h"
#include "dbf_units/UDbfEngine.h"
#include "dbf_units/UDbfFieldDef.h"
#include "platform/dataset/DataSet.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum class TDbfOpenMode { omNormal, omAutoCreate, omTemporary };

struct TDbfIndexDef {
    std::string IndexFile; // upper-cased when set through AddIndex
    std::string SortField;
};

using TDbfIndexCollection = std::vector<TDbfIndexDef>;

struct TFindOptions {
    bool CaseInsensitive = false;
    bool PartialKey = false;
};

class TDbf : public TDataSet {
public:
    TDbf();
    ~TDbf() override;

    const std::string& TableName() const { return m_tableName; }
    void SetTableName(const std::string& name);
    const std::string& FilePath() const { return m_filePath; }
    void SetFilePath(const std::string& path);
    const std::string& ResolvedFolder() const { return m_resolvedFolder; }
    std::string TablePath() const { return m_resolvedFolder + m_tableName; }

    TDbfOpenMode OpenMode = TDbfOpenMode::omAutoCreate;
    bool ReadOnly = false;
    bool ShowDeleted = false;
    bool Filtered = false;
    // A missing or unreadable memo file does not fail the open: memo columns
    // read as NULL and MemoProblem() says why. For inspection tools; read-only use.
    bool IgnoreMissingMemo = false;
    // The code page the character columns are read and written in, chosen by
    // the user, whatever the table's marks say; a new table is made in it and
    // marked so. Empty: the table's marks decide (see above), and a new table
    // is made in the OEM code page.
    std::string CodePage;
    const std::string& MemoProblem() const { return m_memoProblem; }

    TDbfFieldDefs& FieldDefs() { return m_dbfFieldDefs; }
    TDbfIndexCollection& Indexes() { return m_indexes; }
    void AddIndex(const std::string& indexFile, const std::string& sortField);
    const std::string& IndexName() const { return m_indexName; }
    void SetIndexName(const std::string& name);

    std::string Version() const;
    std::string ComponentInfo() const;

    // Replaces the built-in translation: (component, source, destination, toOem).
    std::function<void(TDbf&, const std::string&, std::string&, bool)> OnTranslate;
    // Decides whether a record is shown while Filtered is set; the handler reads
    // the candidate record through CurrentRecordValue.
    std::function<void(TDbf&, bool& accept)> OnFilterRecord;

    // Creates or replaces the table from FieldDefs() and closes it again.
    void CreateTableFromDefs();
    // Translates between the application's code page and the table's; returns
    // the length of `dest`.
    int ConvertCodePage(const std::string& src, std::string& dest, bool toOem);
    // Walks the records from the first for one whose key fields (names joined
    // by ';') hold the key values; leaves the position as it was when none does.
    bool FindByKeys(const std::string& keyFields, const std::vector<TValue>& keyValues,
                    TFindOptions options = {});

    int RecordCount() const override;
    bool CanModify() const override { return !ReadOnly; }
    // Moves to the record at sequence number `recNo` of the active order (for
    // record order, the table record number) and reads it.
    void SetRecNo(int recNo);
    // The physical record number of the current record (-1 when there is none).
    int GetBookmark() const { return m_currentRecNo; }
    void GotoBookmark(int bookmark);
    // The value of field `index` in the record being fetched or shown.
    TValue CurrentRecordValue(int index);
    // Fields(index).AsString() into `text`, whose storage is reused: for
    // readers of every value of many records.
    void GetFieldTextInto(int index, std::string& text);
    // Whether the record shown carries a deletion mark (seen with ShowDeleted).
    bool IsDeleted() const {
        return m_currentRecNo > 0 && !m_current.empty() && IsDeletedRecord(m_current.data());
    }
    // The code page the character columns are read and written in, and the
    // code page file that named it (empty when none did).
    const std::string& TableCodePage() const { return m_codePage; }
    const std::string& CodePageFile() const { return m_codePageFile; }

    TDbfEngine& Engine() { return *m_engine; }
    TDbfFile* DbfFile() const { return m_engine->DbfFile(); }

protected:
    void InternalOpen() override;
    void InternalClose() override;
    bool InternalFirst() override;
    bool InternalNext() override;
    bool InternalPrior() override;
    int InternalLast() override;
    TValue InternalGetValue(int index) override;
    void InternalPost(bool inserting, const std::vector<TValue>& buffer) override;
    void InternalDelete() override;
    void InternalSetValue(int index, const TValue& value, std::vector<TValue>& buffer) override;
    std::vector<TValue> InternalInitRecord() override;
    void InternalInitBuffer(std::vector<TValue>& buffer) override;
    // A character, number, date or logical column's text straight from and
    // into the record's bytes, where that gives what the value's road gives
    // (DbfFieldValue.h).
    bool InternalGetText(int index, std::string& text) override;
    bool InternalSetText(int index, std::string_view text, std::vector<TValue>& buffer) override;

private:
    friend class TDbfAppender;

    bool Fetch(TGetMode mode);
    bool Accept();
    TValue ValueOf(int index, const std::uint8_t* record);
    // Writes a value already of the column's dataset type (see CoerceValue)
    // into its bytes of `record`; raises when it does not fit.
    void PutValue(int index, const TValue& value, std::uint8_t* record);
    void PutValue(const TDbfFieldDef& def, int recordSize, const TValue& value, std::uint8_t* record);
    // A character column's text, translated to the table's code page.
    void PutText(const TDbfFieldDef& def, int recordSize, std::string_view utf8, std::uint8_t* record);
    // The text in the table's code page: `utf8` itself where that needs no
    // translation, else the translation (valid until the next call).
    std::string_view TableText(std::string_view utf8);
    // Stores a memo column's value in the memo file (over the old value where
    // it fits) and its block number into the record.
    void PutMemo(const TDbfFieldDef& def, int recordSize, const TValue& value, std::uint8_t* record,
                 std::int64_t oldBlock, std::int64_t oldLength);
    // Appends a record built whole, which becomes the current one (as after
    // Post); `record` gets the former current record's buffer back.
    void AppendBuilt(std::vector<std::uint8_t>& record);
    std::vector<std::uint8_t> BlankRecord() const;
    // Starts the new record's bytes: every column empty, counters filled.
    void StartInsert();
    std::string ResolveIndexPath(const std::string& text) const;
    void CheckInactive(const char* what) const;
    void ChooseCodePage(const std::string& path, std::uint8_t languageByte);
    // Whether the character columns' text at the start of the table is text
    // of `codePage`.
    bool CharacterTextValidIn(const std::string& codePage);
    // Puts the new table's code page into its language byte (where one
    // exists) and into the ".cpg" file beside it.
    void MarkCodePage(const std::string& codePage);
    // Raises the reason this table cannot be written, if there is one.
    void CheckWritable() const;

    std::unique_ptr<TDbfEngine> m_engine;
    TDbfFieldDefs m_dbfFieldDefs;
    TDbfIndexCollection m_indexes;
    std::string m_indexName;
    std::string m_tableName;
    std::string m_filePath;
    std::string m_resolvedFolder;
    std::string m_codePage;
    std::string m_codePageFile;
    std::string m_memoProblem;
    std::string m_writeRefusal;          // why the open table cannot be written; empty when it can
    std::vector<std::uint8_t> m_current; // the record shown
    std::vector<std::uint8_t> m_fetch;   // the record being fetched
    std::vector<std::uint8_t> m_scratch; // for checking values on assignment while editing
    std::vector<std::uint8_t> m_insert;  // the new record, built as its fields are set
    std::vector<std::uint8_t> m_blank;   // a record whose every column reads as empty
    std::string m_utf8Text;              // a character value on its way to PutText's translation
    std::string m_oemText;               // and in the table's code page
    bool m_hasMemoColumn = false;        // a Memo, Blob or Graphic column
    // How a field's text goes into each column's bytes (InternalSetText):
    // worked out at the first text set after opening, as the fields are
    // made after the table is open.
    struct TTextColumn {
        TDbfTextForm Form = TDbfTextForm::General;
        TFieldType Type = TFieldType::ftUnknown;
        int Offset = 0;
        int Size = 0;
        int Prec = 0;
    };
    std::vector<TTextColumn> m_textColumns;
    void FindTextColumns();
    // How each column of the table file reads as text (InternalGetText), for
    // a record of the table's size; worked out at the open.
    std::vector<TDbfTextForm> m_readForms;
    int m_currentRecNo = -1;
    int m_openSerial = 0; // changes at every open and close: an appender sees that its table was closed
    bool m_filtering = false;
};

// ResolveFolder: `text` as it stands when it begins with '/', else appended to
// `base`; made absolute (. and .. resolved), ended with '/', upper-cased only
// for comparisons (see TDbf).
std::string ResolveFolder(const std::string& base, const std::string& text);
