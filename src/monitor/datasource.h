#pragma once

#include <QIdentityProxyModel>

class Query;

// Links one query to one grid: the grid shows whatever query the data source
// is bound to, and follows it as it is closed and opened.
class DataSource : public QIdentityProxyModel
{
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    void setDataSet(Query* query);
};
