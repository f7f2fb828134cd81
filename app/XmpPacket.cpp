// XMP packets through exempi.
#include "app/XmpPacket.h"

#include <QFile>

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>

namespace {

// exempi's parts are set up once for the process and never torn down: its
// handlers are shared by every packet and file handle.
bool ensureInitialised()
{
    static const bool initialised = xmp_init();
    return initialised;
}

XmpFilePtr openFile(const QByteArray &path, XmpOpenFileOptions first, XmpOpenFileOptions second)
{
    XmpFilePtr f = xmp_files_open_new(path.constData(), first);
    if (!f)
        f = xmp_files_open_new(path.constData(), second);
    return f;
}

class XmpString
{
public:
    XmpString() : m_s(xmp_string_new()) {}
    ~XmpString() { xmp_string_free(m_s); }
    XmpString(const XmpString &) = delete;
    XmpString &operator=(const XmpString &) = delete;
    XmpStringPtr get() const { return m_s; }
    QByteArray bytes() const { return QByteArray(xmp_string_cstr(m_s)); }

private:
    XmpStringPtr m_s;
};

// exempi's own copy shares the packet with the original (and putting a
// packet into a file edits it), so copies go through the serialised form.
XmpPtr deepCopy(XmpPtr source)
{
    XmpPtr copy = xmp_new_empty();
    if (!source || !copy)
        return copy;
    XmpString text;
    if (xmp_serialize(source, text.get(), XMP_SERIAL_OMITPACKETWRAPPER, 0)) {
        const QByteArray bytes = text.bytes();
        xmp_parse(copy, bytes.constData(), std::size_t(bytes.size()));
    }
    return copy;
}

bool putPacket(const QByteArray &path, XmpOpenFileOptions options, XmpPtr xmp)
{
    XmpFilePtr f = xmp_files_open_new(path.constData(), options);
    if (!f)
        return false;
    bool written = false;
    if (xmp_files_can_put_xmp(f, xmp))
        written = xmp_files_put_xmp(f, xmp);
    // Closing is what writes the file.
    written = xmp_files_close(f, XMP_CLOSE_NOOPTION) && written;
    xmp_files_free(f);
    return written;
}

} // namespace

XmpPacket::XmpPacket()
{
    ensureInitialised();
    m_xmp = xmp_new_empty();
}

XmpPacket::XmpPacket(const XmpPacket &other)
{
    ensureInitialised();
    m_xmp = deepCopy(other.m_xmp);
}

XmpPacket &XmpPacket::operator=(const XmpPacket &other)
{
    if (this != &other) {
        XmpPtr copy = deepCopy(other.m_xmp);
        if (m_xmp)
            xmp_free(m_xmp);
        m_xmp = copy;
    }
    return *this;
}

XmpPacket::~XmpPacket()
{
    if (m_xmp)
        xmp_free(m_xmp);
}

void XmpPacket::clear()
{
    XmpPtr fresh = xmp_new_empty();
    if (m_xmp)
        xmp_free(m_xmp);
    m_xmp = fresh;
}

bool XmpPacket::readFromFile(const QString &path)
{
    if (!ensureInitialised() || !m_xmp)
        return false;
    XmpFilePtr f = openFile(QFile::encodeName(path), XMP_OPEN_READ,
                            XmpOpenFileOptions(XMP_OPEN_READ | XMP_OPEN_USEPACKETSCANNING));
    if (!f)
        return false;
    xmp_files_get_xmp(f, m_xmp);
    xmp_files_close(f, XMP_CLOSE_NOOPTION);
    xmp_files_free(f);
    return true;
}

bool XmpPacket::writeToFile(const QString &path) const
{
    if (!ensureInitialised() || !m_xmp)
        return false;
    const QByteArray name = QFile::encodeName(path);
    const auto smart = XmpOpenFileOptions(XMP_OPEN_FORUPDATE | XMP_OPEN_USESMARTHANDLER);
    const auto scanning = XmpOpenFileOptions(XMP_OPEN_FORUPDATE | XMP_OPEN_USEPACKETSCANNING);
    // The format's handler brings the file's EXIF and TIFF tags in line with
    // the packet, but then keeps in the packet only what those tags cannot
    // hold. Packet scanning afterwards puts the whole packet in place of the
    // trimmed one (it fits in the padding the handler left), so that readers
    // of the packet alone find orientation and resolution as well.
    XmpPacket trimmed(*this);
    if (putPacket(name, smart, trimmed.m_xmp)) {
        XmpPacket whole(*this);
        putPacket(name, scanning, whole.m_xmp);
        return true;
    }
    XmpPacket whole(*this);
    return putPacket(name, scanning, whole.m_xmp);
}

bool XmpPacket::intProperty(const char *schema, const char *name, int *value) const
{
    int32_t v = 0;
    if (!m_xmp || !xmp_get_property_int32(m_xmp, schema, name, &v, nullptr))
        return false;
    *value = v;
    return true;
}

QString XmpPacket::property(const char *schema, const char *name) const
{
    XmpString s;
    if (!m_xmp || !xmp_get_property(m_xmp, schema, name, s.get(), nullptr))
        return QString();
    return QString::fromUtf8(s.bytes());
}

bool XmpPacket::setProperty(const char *schema, const char *name, const QString &value)
{
    return m_xmp && xmp_set_property(m_xmp, schema, name, value.toUtf8().constData(), 0);
}

bool XmpPacket::setIntProperty(const char *schema, const char *name, int value)
{
    return m_xmp && xmp_set_property_int32(m_xmp, schema, name, value, 0);
}

QByteArray XmpPacket::serialize() const
{
    XmpString s;
    if (!m_xmp || !xmp_serialize(m_xmp, s.get(), XMP_SERIAL_OMITPACKETWRAPPER, 0))
        return QByteArray();
    return s.bytes();
}

bool XmpPacket::parse(const QByteArray &rdf)
{
    XmpPtr fresh = xmp_new_empty();
    if (!fresh || !xmp_parse(fresh, rdf.constData(), std::size_t(rdf.size()))) {
        if (fresh)
            xmp_free(fresh);
        return false;
    }
    if (m_xmp)
        xmp_free(m_xmp);
    m_xmp = fresh;
    return true;
}

const char *XmpPacket::xmpSchema()
{
    return NS_XAP;
}

const char *XmpPacket::tiffSchema()
{
    return NS_TIFF;
}

const char *XmpPacket::exifSchema()
{
    return NS_EXIF;
}
