// PNG files read by ampliro-render, through libpng with handlers of the
// tool's own: whatever fails is a reason in the tool's words, never a line
// that libpng writes itself.
#pragma once

#include "image/BFImageBuffer.h"

#include <QString>

#include <boost/shared_ptr.hpp>

class QIODevice;

struct PngPicture
{
    int width = 0;
    int height = 0;
    bool alpha = false;
    // 8-bit samples (0..255), or 16-bit ones (0..32768) for a 16-bit file;
    // RGB or RGBA, whatever the file's colour type (palette, grey).
    boost::shared_ptr<BFImageBuffer> pixels;
};

// Reads the PNG from file (open, at its start, and one that can be sought
// in; fileBytes long): its size from the header alone, or (withPixels) its
// pixels too. False with why the file cannot be read, in words: "the file
// is empty", "not a PNG image (...)", "a damaged PNG image (...)", the
// system's reason, or, for the pixels, the program's limits of what an
// image may be (DecodeLimits: "The image is too large: ..."), and what the
// bytes read of the PNG may expand to as it is read (8- or 16-bit RGB or
// RGBA: 2048 bytes for each byte of its signature, header, palette,
// transparency, image data and end, or 64 MiB; the chunks passed over
// unread do not count), checked from the header before anything is
// allocated for them. std::bad_alloc passes.
bool readPng(QIODevice &file, qint64 fileBytes, bool withPixels, PngPicture &picture, QString &why);
