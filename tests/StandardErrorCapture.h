// What the process writes to standard error while a StandardErrorCapture
// lives: standard error is a temporary file meanwhile.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

#include <unistd.h>

// What the process writes to standard error while this lives.
class StandardErrorCapture
{
public:
    StandardErrorCapture()
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        m_file = std::tmpfile();
        if (m_file)
            ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    ~StandardErrorCapture() { restore(); }
    StandardErrorCapture(const StandardErrorCapture &) = delete;
    StandardErrorCapture &operator=(const StandardErrorCapture &) = delete;

    QString text()
    {
        restore();
        if (!m_file)
            return QString();
        std::rewind(m_file);
        QByteArray bytes;
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, m_file))
            bytes.append(buffer, int(n));
        return QString::fromUtf8(bytes);
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    int m_saved = -1;
    std::FILE *m_file = nullptr;
};
