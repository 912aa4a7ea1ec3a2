#pragma once

#include <cstdint>
#include <functional>

class QObject;

// One running program per desk user. The first start claims a name of the
// user's own that the system drops with the process, however it ends, so no
// file is written and no stale lock can outlive it; a later start of the same
// user finds the name taken, asks the running program to show its window, and
// ends. Other users' programs have names of their own.
//
// Linux: a listening socket in the abstract namespace, named after the user
// id; a later start connects to it, and each side checks the other's user id.
// Windows: a named mutex and a named event in the session's namespace, named
// after the user; a later start signals the event.
//
// One implementation per system of the claim: singleinstance_unix.cpp,
// singleinstance_win.cpp; watch() lives in singleinstance.cpp.
class SingleInstance
{
public:
    SingleInstance();
    ~SingleInstance(); // gives the name up
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when no program of this user runs: this one now holds the name and
    // hears later starts. False when one runs; it has been asked to show its
    // window, and the caller should end. Never throws: when the name cannot be
    // held (another user took it), the program runs all the same.
    bool claim();

    // Calls onRequest, in the thread of context's event loop, each time a later
    // start of this user asks; stops when context is destroyed, which must
    // happen before this object goes. Does nothing unless claim() gave true.
    void watch(QObject* context, std::function<void()> onRequest);

    // The parts watch() uses. requestHandle: ready when a later start asks (a
    // listening socket that turns readable; an event that turns signalled), -1
    // when none is held. takeRequest: consumes one ready request; true when it
    // came from this user.
    std::intptr_t requestHandle() const;
    bool takeRequest();

private:
    std::intptr_t m_lock = -1; // Windows: the mutex; unused elsewhere
    std::intptr_t m_request = -1;
};
