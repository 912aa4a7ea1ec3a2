#pragma once

#include <cstdint>
#include <functional>

class QObject;

// One running program per desk user and desktop. The first start claims a
// name of the user's own that the system drops with the process, however it
// ends, so no file is written and no stale lock can outlive it; a later start
// of the same user on the same desktop finds the name taken, asks the running
// program to show its window, waits up to about two seconds for its answer,
// and ends. Other users' programs, and the user's programs on other desktops
// (a second login, a second display), have names of their own.
//
// Linux: a listening socket in the abstract namespace, named after the user
// id and the display; a later start connects to it (the connection is the
// request), each side checks the other's user id, and the running program
// answers with one byte. Windows: a named mutex and two named events in the
// session's namespace, named after the user; a later start signals one event
// and waits for the other.
//
// One implementation per system of the claim: singleinstance_unix.cpp,
// singleinstance_win.cpp; watch() lives in singleinstance.cpp.
class SingleInstance
{
public:
    enum class Claim {
        Held, // no program of this user runs here: this one holds the name and hears later starts
        Shown, // one runs and answered: it shows its window; the caller should end
        NotAnswering, // one runs but did not answer in time (stopped, or busy): the caller should say so and end
    };

    SingleInstance();
    ~SingleInstance(); // gives the name up
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Never throws and never waits more than about two seconds. When the name
    // cannot be held (another user took it), the program runs all the same:
    // Held.
    Claim claim();

    // Calls onRequest, in the thread of context's event loop, when later
    // starts of this user ask (once for the requests that are waiting then);
    // stops when context is destroyed, which must happen before this object
    // goes. Does nothing unless claim() gave Held.
    void watch(QObject* context, std::function<void()> onRequest);

    // The parts watch() uses. requestHandle: ready when a later start asks (a
    // listening socket that turns readable; an event that turns signalled), -1
    // when none is held. takeRequest: answers every request that is waiting,
    // so the starts that made them end; true when one came from this user.
    std::intptr_t requestHandle() const;
    bool takeRequest();

private:
    std::intptr_t m_lock = -1; // Windows: the mutex; unused elsewhere
    std::intptr_t m_request = -1;
    std::intptr_t m_answer = -1; // Windows: the event a later start waits on; unused elsewhere
};
