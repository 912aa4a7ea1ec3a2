#include "monitor/datasource.h"

#include "monitor/query.h"

void DataSource::setDataSet(Query* query)
{
    if (sourceModel() != query)
        setSourceModel(query);
}
