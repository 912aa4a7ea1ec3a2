#pragma once

// One desk's online poll tick as the monitor sends it to the server, without
// the window: the previous connection closed, a fresh one opened with the
// program's connection string, the three statements run one after the other
// with their rows read whole. The connection then stays open until the next
// tick, as the monitor's does. Use a DeskTick only on the thread that made it:
// its connection belongs to that thread.

#include "monitor/connection.h"
#include "monitor/query.h"
#include "monitor/requestdatabase.h"

class DeskTick
{
public:
    // extraKeywords: "KEY=value;" pairs appended to the connection string.
    explicit DeskTick(const RequestDatabase::Settings& settings, const QString& extraKeywords = {})
        : m_connectionString(RequestDatabase::connectionString(settings) + extraKeywords)
    {
        m_counter.setConnection(&m_connection);
        m_waitingList.setConnection(&m_connection);
    }

    // Throws Error with the driver's message at the first step that fails.
    void run()
    {
        if (m_connection.isConnected())
            m_connection.close();
        m_connection.setConnectionString(m_connectionString);
        m_connection.open();

        m_counter.reopen(RequestDatabase::waitingCountSql());
        waiting = m_counter.recordCount();
        m_counter.reopen(RequestDatabase::acceptedListSql());
        m_waitingList.reopen(RequestDatabase::waitingListSql());
        accepted = m_counter.recordCount();
    }

    // Connects without querying: how a desk that has been running holds the
    // server before it is measured.
    void connect()
    {
        m_connection.setConnectionString(m_connectionString);
        m_connection.open();
    }

    void disconnect() { m_connection.close(); }

    int waiting = 0;
    int accepted = 0;

private:
    QString m_connectionString;
    Connection m_connection;
    Query m_counter; // the count, then the accepted list, on one query as the monitor does
    Query m_waitingList;
};
