// F9, Ctrl+Enter and Ctrl+F9 on a statement whose parameters have no value
// in the grid: the parameter dialog asks for each first (titled "Edit
// Parameter", filled with the grid's row when there is one), the answer goes
// into the grid and the statement runs with it; a Cancel runs nothing; a
// parameter that has its value is not asked again.
#include "QueryFrameTestSupport.h"
#include "query/AddParamDialog.h"
#include "query/ParamGrid.h"
#include "query/editor/SqlEditor.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

class QueryParameterPromptTest : public QueryFrameTestBase, public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ConnectWithBigTable(TServer::Sqlite, "insert into big(id, name) values (7, 'seven')"));
    }
    // The next dialog gets `value` typed and is confirmed; what it showed is kept.
    void AnswerWith(const QString& value) {
        Ui().PushDialog([this, value](QDialog& dialog) {
            auto& params = static_cast<TfAddParam&>(dialog);
            shownTitle = dialog.windowTitle();
            shownName = params.edParam->text();
            shownValue = params.edValue->text();
            params.edValue->setText(value);
            return int(QDialog::Accepted);
        });
    }
    QString shownTitle, shownName, shownValue;
};

TEST_F(QueryParameterPromptTest, EachRunAsksForParametersWithoutAValue) {
    const std::function<void()> runs[] = {[this] { frame->ExecuteQuery(); },
                                          [this] { frame->ExecuteStatement(); },
                                          [this] { frame->ExecuteScript(); }};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        frame->ParamGrid()->ClearParameters();
        frame->Editor()->Lines().SetText("select name from big where id = :id");
        Ui().ClearCalls();
        AnswerWith("7");
        runs[i]();
        ASSERT_TRUE(WaitForStatement());
        ASSERT_EQ(Ui().Calls(TUiCallKind::ExecDialog).size(), 1u);
        EXPECT_EQ(shownTitle, "Edit Parameter");
        EXPECT_EQ(shownName, "id");
        ASSERT_TRUE(frame->FrameResult().Active());
        EXPECT_EQ(frame->FrameResult().FieldByName("name").AsString(), "seven");
        ASSERT_EQ(frame->ParamGrid()->FindParameter("id"), 0);
        EXPECT_EQ(frame->ParamGrid()->Parameter(0).Value, "7");

        // With its value in the grid, the next run asks nothing.
        Ui().ClearCalls();
        runs[i]();
        ASSERT_TRUE(WaitForStatement());
        EXPECT_TRUE(Ui().Calls(TUiCallKind::ExecDialog).empty());
    }
}

TEST_F(QueryParameterPromptTest, TheGridsRowFillsTheDialogAndCancelRunsNothing) {
    frame->ParamGrid()->AddParameterRow("ID", "Integer", "");
    frame->Editor()->Lines().SetText("insert into big(id, name) values (:id, 'x')");
    Ui().PushDialog([this](QDialog& dialog) {
        auto& params = static_cast<TfAddParam&>(dialog);
        shownName = params.edParam->text();
        shownValue = params.cbType->currentText();
        return int(QDialog::Rejected);
    });
    frame->ExecuteQuery();
    EXPECT_FALSE(frame->Executing());
    EXPECT_EQ(shownName, "ID");
    EXPECT_EQ(shownValue, "Integer");
    frame.reset();
    TConnection check;
    check.SetConnectionString(dm->MainSession.ConnectionString());
    check.Open("", "");
    TQuery query(&check);
    query.SQL().SetText("select count(*) as n from big");
    query.Open();
    EXPECT_EQ(query.FieldByName("n").AsString(), "1") << "the statement ran after Cancel";
    query.Close();
    check.Close();
}

} // namespace
