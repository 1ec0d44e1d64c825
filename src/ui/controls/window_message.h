#pragma once
// The messages the system's windows send each other (1025 to 1029), as Qt events that carry
// their payload by value: the receiver owns what it is sent.

#include <QCoreApplication>
#include <QEvent>
#include <any>
#include <utility>

namespace kvt {

enum class WindowMessage : int {
    SingleJob = 1025,        // signal window: one job and its formula entry
    WizardStep = 1026,       // main window: go to a page
    RefreshResults = 1027,   // child results window: the inputs are set, rebuild
    MultiJob = 1028,         // signal window: several jobs and their formula entry
    CombinationJobs = 1029,  // signal window: several jobs of a combination run
};

class WindowMessageEvent : public QEvent {
public:
    WindowMessageEvent(WindowMessage message, std::any payload)
        : QEvent(eventType()), m_message(message), m_payload(std::move(payload)) {}

    static QEvent::Type eventType() {
        static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    WindowMessage message() const { return m_message; }
    // The payload as T, or null when it holds something else.
    template <typename T>
    T* payload() {
        return std::any_cast<T>(&m_payload);
    }

private:
    WindowMessage m_message;
    std::any m_payload;
};

// Delivered at once, before the call returns, as the sender waits for the receiver to act.
inline bool sendWindowMessage(QObject* receiver, WindowMessage message, std::any payload = {}) {
    WindowMessageEvent event(message, std::move(payload));
    return QCoreApplication::sendEvent(receiver, &event);
}

// Delivered by the receiver's event loop after the call has returned.
inline void postWindowMessage(QObject* receiver, WindowMessage message, std::any payload = {}) {
    QCoreApplication::postEvent(receiver, new WindowMessageEvent(message, std::move(payload)));
}

}  // namespace kvt
