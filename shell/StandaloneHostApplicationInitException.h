// The failure of the application object while it starts.
#pragma once

#include <QString>

#include <exception>

// main shows the message in its fatal-error box.
class StandaloneHostApplicationInitException : public std::exception
{
public:
    explicit StandaloneHostApplicationInitException(const QString &message)
        : m_message(message), m_utf8(message.toUtf8())
    {
    }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
