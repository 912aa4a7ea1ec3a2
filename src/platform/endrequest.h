#pragma once

#include <cstdint>
#include <functional>

class QObject;

// Lets an installer ask every running tavrix of the machine, in every user's
// session, to end before it replaces the program's files (Windows replaces no
// file in use).
//
// Windows: a manual-reset event in the global namespace, "Global\tavrix-end",
// that each running program waits on: any signed-in user may wait on it, only
// administrators and the system may signal it. Elsewhere nothing: a package
// upgrade replaces files in use, and the running program keeps its own.
// One implementation per system: endrequest_win.cpp, endrequest_unix.cpp.
class EndRequest
{
public:
    EndRequest();
    ~EndRequest();
    EndRequest(const EndRequest&) = delete;
    EndRequest& operator=(const EndRequest&) = delete;

    // Calls onRequest once, in the thread of context's event loop, when an
    // installer asks; stops when context is destroyed, which must happen
    // before this object goes. Never throws: without the event the program
    // just runs (the installer then says what it does instead).
    void watch(QObject* context, std::function<void()> onRequest);

private:
    std::intptr_t m_event = -1;
};
