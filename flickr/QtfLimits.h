// How much the photo-service client lets a reply, a stalled service or an
// upload file cost: sizes, nesting and times.
#pragma once

#include <QtGlobal>

struct QtfLimits
{
    // How long a request may wait for the connection, or for its next byte
    // in either direction, before it fails.
    int connectTimeoutMs = 20 * 1000;
    // How long a REST call may take from sending to its whole answer, and
    // an upload (which carries a photo of up to maxUploadBytes).
    int requestTimeoutMs = 2 * 60 * 1000;
    int uploadTimeoutMs = 30 * 60 * 1000;
    // The service's answers are a few kilobytes of XML, a few levels deep.
    qint64 maxReplyBytes = 4 * 1024 * 1024;
    int maxReplyDepth = 32;
    // The largest photo the service takes.
    qint64 maxUploadBytes = qint64(200) * 1024 * 1024;

    // The defaults above, each time replaced by the value in the user
    // settings (group "Flickr": "Connect Timeout", "Request Timeout" and
    // "Upload Timeout" in seconds, fractions allowed) when it is a positive
    // number.
    static QtfLimits fromProductSettings();
};
