#pragma once
// TSqlThread: the job that opens one query frame's statement on the thread the
// frame's connection lives on (TConnectionJob says how a job starts, reports,
// stops and ends). Run closes the dataset when it is open and opens it; a
// failure other than "CommandText does not return a result set" (a statement
// that returns no rows has simply run) is shown in the "Execute error:" box,
// and the end handler runs once the box is closed.
//
// Stopping a frame that closes while its statement runs: WaitFor() cancels
// the statement (PostgreSQL's cancel request, SQLite's interrupt) and waits.
//
// The dataset is not owned and must outlive the job.

#include "data/access/ConnectionJob.h"

class TDataSet;

class TSqlThread : public TConnectionJob {
public:
    TSqlThread(TDataSet& dataSet, TConnection& connection, QObject* threadContext, QObject* uiReceiver,
               QWidget* boxParent);

    // The access layer's report for a statement that returns no rows.
    static const QString NoResultSetMessage;

protected:
    void Run() override;

private:
    TDataSet& m_dataSet;
};
