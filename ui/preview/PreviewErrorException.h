// The error value of the live preview, carried by value through signals.
#pragma once

#include <QMetaType>
#include <QString>

#include <exception>

// The message is the translated text of the code; the std::exception part
// has no text of its own.
class PreviewErrorException : public std::exception
{
public:
    PreviewErrorException() = default;
    // -1: a general failure, -108: out of memory; any other code: no text.
    explicit PreviewErrorException(int code);

    int code = 0;
    QString message;
};

Q_DECLARE_METATYPE(PreviewErrorException)
