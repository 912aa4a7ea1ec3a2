#include "monitor/datasource.h"

#include "monitor/query.h"

void DataSource::setDataSet(Query* query)
{
    if (sourceModel() != query)
        setSourceModel(query);
}

Query* DataSource::dataSet() const
{
    return qobject_cast<Query*>(sourceModel());
}
