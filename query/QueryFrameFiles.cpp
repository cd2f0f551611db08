// The query frame's query files: the editor text and the parameters written
// to and read from one file (QueryFile.h gives the layout).
#include "data/DataModule.h"
#include "platform/ui/Ui.h"
#include "query/ParamGrid.h"
#include "query/ParamPage.h"
#include "query/ParameterLine.h"
#include "query/QueryFile.h"
#include "query/QueryFrame.h"
#include "query/editor/SqlEditor.h"

bool TfQuery::SaveQueryFile(const QString& fileName) {
    RememberQueryDir(Settings(), fileName);
    QueryFileName = fileName;
    try {
        WriteQueryFile(fileName, {Editor->Lines().ToStringList(), ParamGrid->ParameterLines()});
    } catch (const std::exception& error) {
        // The file was not written: the text stays modified and the caller
        // treats the save as not done.
        ShowError(this, QStringLiteral("Write error:"), error);
        return false;
    }
    Editor->SetModified(false);
    return true;
}

bool TfQuery::LoadQueryFile(const QString& fileName) {
    RememberQueryDir(Settings(), fileName);
    QueryFileName = fileName;
    tsQParam->btnClearParamClick();
    Editor->Lines().Clear();
    bool read = true;
    try {
        const TQueryFileContent content = ReadQueryFile(fileName);
        Editor->Lines().Assign(content.Lines);
        for (const QString& line : content.ParameterLines)
            ParamGrid->AddParameterLine(TrimBlanks(line));
    } catch (const std::exception& error) {
        ShowError(this, QStringLiteral("Read error:"), error);
        read = false;
    }
    Editor->SetModified(false);
    m_history.SetChanged();
    return read;
}
