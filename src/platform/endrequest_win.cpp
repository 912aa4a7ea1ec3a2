#include "platform/endrequest.h"

#include <QObject>
#include <QWinEventNotifier>
#include <memory>
// sddl.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on

EndRequest::EndRequest()
{
    // System and administrators: everything; authenticated users: wait.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100000;;;AU)", SDDL_REVISION_1, &descriptor, nullptr))
        return;
    SECURITY_ATTRIBUTES attributes { sizeof attributes, descriptor, FALSE };
    // Only the right to wait is asked for: another user's program may have
    // made the event, and grants no more.
    HANDLE event = CreateEventExW(&attributes, L"Global\\tavrix-end", CREATE_EVENT_MANUAL_RESET, SYNCHRONIZE);
    LocalFree(descriptor);
    if (event)
        m_event = reinterpret_cast<std::intptr_t>(event);
}

EndRequest::~EndRequest()
{
    if (m_event != -1)
        CloseHandle(reinterpret_cast<HANDLE>(m_event));
}

void EndRequest::watch(QObject* context, std::function<void()> onRequest)
{
    if (m_event == -1)
        return;
    auto* notifier = new QWinEventNotifier(reinterpret_cast<HANDLE>(m_event), context);
    // The event stays signalled until the installer is done: answer once.
    QObject::connect(notifier, &QWinEventNotifier::activated, context, [notifier, onRequest = std::move(onRequest)] {
        notifier->setEnabled(false);
        onRequest();
    });
}
