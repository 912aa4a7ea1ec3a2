#include "platform/endrequest.h"

EndRequest::EndRequest() = default;

EndRequest::~EndRequest() = default;

void EndRequest::watch(QObject*, std::function<void()>) { }
