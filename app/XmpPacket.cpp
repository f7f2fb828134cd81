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

// The packet as RDF/XML for a copy, without the whitespace that indents it
// (which grows with the nesting, and would come back as a piece of text for
// every line); empty when the library fails. exempi's own copy shares the
// packet with the original (and putting a packet into a file edits it).
QByteArray copyText(XmpPtr source)
{
    XmpString text;
    if (!source || !xmp_serialize(source, text.get(), XMP_SERIAL_OMITPACKETWRAPPER | XMP_SERIAL_OMITALLFORMATTING, 0))
        return QByteArray();
    return text.bytes();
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
    copyFrom(other);
}

XmpPacket &XmpPacket::operator=(const XmpPacket &other)
{
    if (this != &other) {
        if (m_xmp)
            xmp_free(m_xmp);
        m_xmp = nullptr;
        copyFrom(other);
    }
    return *this;
}

XmpPacket::~XmpPacket()
{
    if (m_xmp)
        xmp_free(m_xmp);
}

void XmpPacket::copyFrom(const XmpPacket &other)
{
    if (!other.m_xmp) {
        m_text = other.m_text;
        return;
    }
    const QByteArray text = other.m_text.isEmpty() ? copyText(other.m_xmp) : other.m_text;
    if (text.isEmpty()) {
        // What cannot be written out cannot be copied: the copy is empty,
        // the original stays as it is.
        m_xmp = xmp_new_empty();
        m_text.clear();
        return;
    }
    m_xmp = other.m_xmp;
    m_text = text;
    other.m_xmp = nullptr;
    other.m_text = text;
}

_Xmp *XmpPacket::tree() const
{
    if (!m_xmp) {
        m_xmp = xmp_new_empty();
        if (m_xmp && !m_text.isEmpty() && !xmp_parse(m_xmp, m_text.constData(), std::size_t(m_text.size())))
            m_text.clear();
    }
    return m_xmp;
}

_Xmp *XmpPacket::treeToChange()
{
    _Xmp *const xmp = tree();
    m_text.clear();
    return xmp;
}

void XmpPacket::clear()
{
    XmpPtr fresh = xmp_new_empty();
    if (m_xmp)
        xmp_free(m_xmp);
    m_xmp = fresh;
    m_text.clear();
}

bool XmpPacket::readFromFile(const QString &path)
{
    XmpPtr xmp = ensureInitialised() ? treeToChange() : nullptr;
    if (!xmp)
        return false;
    XmpFilePtr f = openFile(QFile::encodeName(path), XMP_OPEN_READ,
                            XmpOpenFileOptions(XMP_OPEN_READ | XMP_OPEN_USEPACKETSCANNING));
    if (!f)
        return false;
    xmp_files_get_xmp(f, xmp);
    xmp_files_close(f, XMP_CLOSE_NOOPTION);
    xmp_files_free(f);
    return true;
}

bool XmpPacket::hasProperty(const char *schema, const char *name) const
{
    const XmpPtr xmp = tree();
    return xmp && xmp_has_property(xmp, schema, name);
}

bool XmpPacket::intProperty(const char *schema, const char *name, int *value) const
{
    const XmpPtr xmp = tree();
    int32_t v = 0;
    if (!xmp || !xmp_get_property_int32(xmp, schema, name, &v, nullptr))
        return false;
    *value = v;
    return true;
}

QString XmpPacket::property(const char *schema, const char *name) const
{
    const XmpPtr xmp = tree();
    XmpString s;
    if (!xmp || !xmp_get_property(xmp, schema, name, s.get(), nullptr))
        return QString();
    return QString::fromUtf8(s.bytes());
}

bool XmpPacket::setProperty(const char *schema, const char *name, const QString &value)
{
    const XmpPtr xmp = treeToChange();
    return xmp && xmp_set_property(xmp, schema, name, value.toUtf8().constData(), 0);
}

bool XmpPacket::setIntProperty(const char *schema, const char *name, int value)
{
    const XmpPtr xmp = treeToChange();
    return xmp && xmp_set_property_int32(xmp, schema, name, value, 0);
}

bool XmpPacket::deleteProperty(const char *schema, const char *name)
{
    const XmpPtr xmp = tree();
    if (!xmp || !xmp_has_property(xmp, schema, name))
        return false;
    m_text.clear();
    return xmp_delete_property(xmp, schema, name);
}

QByteArray XmpPacket::serializePacket(int padding, bool compact, bool formatted) const
{
    const XmpPtr xmp = tree();
    XmpString s;
    const uint32_t options = (compact ? uint32_t(XMP_SERIAL_USECOMPACTFORMAT) : 0u) |
                             (formatted ? 0u : uint32_t(XMP_SERIAL_OMITALLFORMATTING));
    if (!xmp || !xmp_serialize(xmp, s.get(), options, uint32_t(padding)))
        return QByteArray();
    return s.bytes();
}

QByteArray XmpPacket::serialize() const
{
    const XmpPtr xmp = tree();
    XmpString s;
    if (!xmp || !xmp_serialize(xmp, s.get(), XMP_SERIAL_OMITPACKETWRAPPER, 0))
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
    m_text = rdf;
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
