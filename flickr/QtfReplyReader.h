// Reading the photo service's XML answer into the elements a caller asked
// for and the request's outcome.
#pragma once

#include "flickr/QtfLimits.h"
#include "flickr/QtfRecords.h"

#include <QByteArray>
#include <QString>

// Reads body as a service answer whose root element is rootName ("rsp").
// With stat="ok" every element named in selection, at any depth below the
// root (never the root itself), goes into response with its selected
// attributes and the character data right after its start tag. Otherwise the
// "err" child gives the service's code and message; a failure that carries
// no numeric code is still a failure (ReplyError with the service's message
// or a text saying so). Malformed or cut-short XML, an empty body or another
// root give ReplyError with the reader's text ("The file is not an RSP
// file." for the root); elements collected before that stay in response.
// What an answer may cost is bounded by limits, each passed ending the
// reading with ReplyError and a message that names it:
// - a document type, an entity other than the five predefined ones
//   (character references are fine) and an element of more than
//   maxReplyAttributes attributes are refused before anything is read
//   (OutsideXml): the reader expands nothing and compares no attribute with
//   every other one;
// - elements nested more than maxReplyDepth deep (the root counting as one)
//   end the reading: the reader keeps no stack of its own, and a hostile
//   reply cannot make it go deeper;
// - no more than maxReplyElements elements of the selection are kept.
// body is read as UTF-8, where it lies (no copy of it is made): the bytes
// checked are the bytes read, and the reader guesses no encoding of its
// own. A body that is not UTF-8 text is refused with ReplyError, saying why,
// before anything is read: one that begins with the byte-order mark of
// UTF-16 or UTF-32, holds a zero byte (as UTF-16 and UTF-32 text without a
// mark do) or bytes that are no UTF-8 character, or whose XML declaration
// names another encoding. A byte-order mark of UTF-8 is passed over.
QtfError readServiceReply(QByteArray body, const QString &rootName, const QtfSelection &selection,
                          QtfResponse &response, const QtfLimits &limits = QtfLimits());
