// How much the photo-service client lets a reply, a stalled service or an
// upload file cost: sizes, nesting and times.
#pragma once

#include <QtGlobal>

struct QtfLimits
{
    // The idle limit: how long a request may wait for the connection, or
    // with nothing moving in either direction, before it fails. An upload
    // moves only while the service takes its bytes (what it acknowledged,
    // not what waits in the network for it; what the service sends
    // meanwhile does not count), and one that keeps moving is never cut
    // off, however long it takes.
    int connectTimeoutMs = 20 * 1000;
    // How long a REST call may take from sending to its whole answer, and
    // the answer to an upload from the moment the service has taken the
    // whole photo (acknowledged its last byte).
    int requestTimeoutMs = 2 * 60 * 1000;
    // The service's answers are a few kilobytes of XML, a few levels deep.
    // Every byte the service sends on a request's connection counts
    // towards maxReplyBytes: interim answers, status and header lines,
    // chunk lines and trailers as well as the body. No more than that (and
    // the socket's read buffer of readBufferBytes) is ever held of an
    // answer. Within it, one header (status line to the empty line that
    // ends it, included) may have maxHeaderBytes, and one line of a
    // chunked answer (a chunk's size line with its extensions, a trailer
    // line, each with its line end) maxLineBytes.
    qint64 maxReplyBytes = 4 * 1024 * 1024;
    qint64 readBufferBytes = 64 * 1024;
    int maxHeaderBytes = 64 * 1024;
    int maxLineBytes = 4 * 1024;
    int maxReplyDepth = 32;
    // Of the XML inside an answer: no document type, no entity but the
    // five predefined ones (character references are fine), no element of
    // more than maxReplyAttributes attributes, and no more than
    // maxReplyElements of the elements a call asks for kept; an answer past
    // one of these is refused (QtfReplyReader.h).
    int maxReplyAttributes = 128;
    int maxReplyElements = 20000;
    // The largest photo the service takes.
    qint64 maxUploadBytes = qint64(200) * 1024 * 1024;

    // The defaults above, each time replaced by the value in the user
    // settings (group "Flickr": "Connect Timeout" and "Request Timeout" in
    // seconds, fractions allowed) when it is a positive number.
    static QtfLimits fromProductSettings();
};
