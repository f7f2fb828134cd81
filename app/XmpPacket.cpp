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
// packet into a file edits it), so copies go through the serialised form,
// without the whitespace that indents it (which grows with the nesting, and
// would come back as a piece of text for every line).
XmpPtr deepCopy(XmpPtr source)
{
    XmpPtr copy = xmp_new_empty();
    if (!source || !copy)
        return copy;
    XmpString text;
    if (xmp_serialize(source, text.get(), XMP_SERIAL_OMITPACKETWRAPPER | XMP_SERIAL_OMITALLFORMATTING, 0)) {
        const QByteArray bytes = text.bytes();
        xmp_parse(copy, bytes.constData(), std::size_t(bytes.size()));
    }
    return copy;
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

bool XmpPacket::deleteProperty(const char *schema, const char *name)
{
    if (!m_xmp || !xmp_has_property(m_xmp, schema, name))
        return false;
    return xmp_delete_property(m_xmp, schema, name);
}

QByteArray XmpPacket::serializePacket(int padding, bool compact, bool formatted) const
{
    XmpString s;
    const uint32_t options = (compact ? uint32_t(XMP_SERIAL_USECOMPACTFORMAT) : 0u) |
                             (formatted ? 0u : uint32_t(XMP_SERIAL_OMITALLFORMATTING));
    if (!m_xmp || !xmp_serialize(m_xmp, s.get(), options, uint32_t(padding)))
        return QByteArray();
    return s.bytes();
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

const char *XmpPacket::noteSchema()
{
    return "http://ns.adobe.com/xmp/note/";
}
