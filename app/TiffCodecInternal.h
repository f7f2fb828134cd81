// Private pieces that the TIFF reader, the metadata reader and the TIFF
// writer share: libtiff's handles, options and error messages.
#pragma once

#include "app/ImageIOException.h"

#include <QCoreApplication>
#include <QString>

#include <cstdint>

#include <tiffio.h>

namespace TiffCodecDetail {

inline QString tr(const char *text)
{
    return QCoreApplication::translate("ImageIO", text);
}

// The first error libtiff reports on a handle; warnings are dropped.
struct Messages
{
    bool hasError = false;
    // The first error came of memory the system refused libtiff (its
    // allocations leave ENOMEM in errno), not of the file.
    bool outOfMemory = false;
    char firstError[256] = {};

    QString text() const
    {
        return hasError ? QString::fromLocal8Bit(firstError) : tr("unknown TIFF error");
    }
};

// What a read that libtiff failed means: memory it could not have is
// std::bad_alloc, as anywhere else; anything else is damage.
[[noreturn]] void throwUnreadable(const Messages &messages);

// Caps any single allocation inside libtiff (tag arrays, strip buffers), so
// that a hostile tag count cannot make it reserve gigabytes.
constexpr tmsize_t maxLibraryAllocation = tmsize_t(512) << 20;

// Options of a handle: its errors go to messages, its allocations are
// capped.
class Options
{
public:
    explicit Options(Messages &messages);
    ~Options();
    Options(const Options &) = delete;
    Options &operator=(const Options &) = delete;
    TIFFOpenOptions *get() const { return m_options; }

private:
    TIFFOpenOptions *m_options;
};

class Handle
{
public:
    explicit Handle(TIFF *tif) : m_tif(tif) {}
    ~Handle()
    {
        if (m_tif)
            TIFFClose(m_tif);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    TIFF *get() const { return m_tif; }
    void reset(TIFF *tif)
    {
        if (m_tif)
            TIFFClose(m_tif);
        m_tif = tif;
    }
    TIFF *release()
    {
        TIFF *tif = m_tif;
        m_tif = nullptr;
        return tif;
    }

private:
    TIFF *m_tif;
};

// Null when libtiff refuses the open regular file; libtiff reads a
// duplicate of file from its start (without mapping it), and file stays
// open.
TIFF *openForReading(int file, Messages &messages);

// The bytes of one value of the tag's type (1 when libtiff does not know).
int dataWidthOf(TIFF *tif, std::uint32_t tag);

} // namespace TiffCodecDetail
