#pragma once

#include "monitor/connection.h"
#include "monitor/rows.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <optional>

// A read-only query: SQL text run on a connection, its whole result fetched
// when opened so the row count is exact. As a table model it feeds a grid;
// columns are titled with the result column names. Nothing can be edited.
class Query : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit Query(QObject* parent = nullptr);

    void setConnection(Connection* connection);
    void setSql(const QString& sql);

    // Connects the connection first when it is not connected. Throws Error with
    // the driver's message when the statement fails; the query then stays closed.
    void open();
    void close();
    bool isActive() const { return m_active; }

    // While held, closes and opens change the result without telling the
    // grid. Releasing tells it of a close and an open, as they would have,
    // but only once each however many there were; with quietWhenSame it is not
    // told at all when the result is the one it shows (the caller knows when a
    // reset would leave the grid as it is). No grid may read the query while
    // changes are held (the passes run no event loop).
    void holdChanges() { m_holding = true; }
    void releaseChanges(bool quietWhenSame);

    QStringList fieldNames() const { return m_fields; }
    // The declared length of a result column in characters (a VARCHAR(500)
    // field: 500), as the driver reports it; 0 for a long text field, which
    // declares no useful length, and where the driver reports none.
    int fieldLength(int column) const { return column >= 0 && column < m_lengths.size() ? m_lengths.at(column) : 0; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // The result the grid was last told of, kept while held changes are out.
    struct Shown
    {
        bool active;
        QStringList fields;
        QList<int> lengths;
        Rows rows;
    };

    void beginChange();
    void endChange();
    void swapResult(Shown& other);

    QPointer<Connection> m_connection;
    QMetaObject::Connection m_closeLink;
    QString m_sql;
    bool m_active = false;
    bool m_holding = false;
    std::optional<Shown> m_shown;
    QStringList m_fields;
    QList<int> m_lengths;
    Rows m_rows;
};
