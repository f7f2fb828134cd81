// An XMP metadata packet, read from and written into image files by exempi.
#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

struct _Xmp;

// Owns one exempi packet. Nothing here throws: the library's failures come
// back as false or an empty result. Files are only ever read here; the
// image codecs write the serialised packet into the files they make.
//
// A copy is a packet of its own, as the library reads the original's text.
// Reading a packet costs far more than anything else done with it, so a
// copy takes over the library's tree, and the original keeps the text,
// which it reads again only if it is used again: a packet read from a file
// and copied to be edited and written (as a save does) is read once. The
// text is the one the packet was read from while nothing changed it, else
// the packet written out. Copying changes the original's inside, so a
// packet and its copies are used by one thread at a time.
class XmpPacket
{
public:
    XmpPacket();
    XmpPacket(const XmpPacket &other);
    XmpPacket &operator=(const XmpPacket &other);
    ~XmpPacket();

    // Back to an empty packet.
    void clear();

    // Opens path with the format's own handler (falling back to packet
    // scanning) and takes the file's packet, which with the format's handler
    // includes what the file's EXIF and TIFF tags say. The packet is left as
    // it was when the file has none. False when the file cannot be opened.
    // The library reads the packet unmeasured (DecodeLimits::checkXmp): for
    // files this program wrote, never for a user's photo.
    bool readFromFile(const QString &path);

    bool hasProperty(const char *schema, const char *name) const;
    bool intProperty(const char *schema, const char *name, int *value) const;
    // The property's text; empty when it is missing.
    QString property(const char *schema, const char *name) const;
    bool setProperty(const char *schema, const char *name, const QString &value);
    bool setIntProperty(const char *schema, const char *name, int value);
    // True when the property existed and is gone.
    bool deleteProperty(const char *schema, const char *name);

    // The packet as RDF/XML, without the packet wrapper.
    QByteArray serialize() const;
    // The packet as a file stores it: in its wrapper, with room for padding
    // bytes of later in-place edits; compact uses the shorter form of
    // properties (as attributes); without formatted, no line breaks or
    // indentation. Empty when the library fails.
    QByteArray serializePacket(int padding, bool compact, bool formatted = true) const;
    // Replaces the packet with parsed RDF/XML, in its wrapper or not; false
    // (packet unchanged) when the text is not valid. Every character of its
    // text reads as itself, also where it is given by a reference (the
    // library alone reads a space for DEL, C1 controls and many more so
    // given); only C0 controls other than tab, line feed and carriage
    // return, which XML cannot hold, read as a space. The packet is written
    // so that it reads the same again: DEL and C1 controls as references.
    bool parse(const QByteArray &rdf);

    // The properties directly under the packet's schemas: namespace and
    // prefixed name.
    std::vector<std::pair<QByteArray, QByteArray>> topLevelProperties() const;
    // RDF/XML of a packet holding this packet's properties and other's,
    // other's in place of this one's of the same name (as XMP merges a
    // JPEG's extended part into its standard packet); for parse. Empty when
    // the library fails. Neither packet changes.
    QByteArray mergedWith(const XmpPacket &other) const;

    static const char *xmpSchema();  // xmp: basic schema
    static const char *tiffSchema(); // tiff: schema
    static const char *exifSchema(); // exif: schema
    static const char *noteSchema(); // xmpNote: schema (extended XMP)

private:
    // The library's tree, read from m_text first when a copy took it.
    _Xmp *tree() const;
    // The tree, which the caller is about to change.
    _Xmp *treeToChange();
    // Makes this packet a copy of other: takes its tree and leaves it the
    // text, or shares its text when it has no tree.
    void copyFrom(const XmpPacket &other);

    mutable _Xmp *m_xmp = nullptr;
    // The packet as RDF/XML: all of it while m_xmp is null (a copy took the
    // tree); beside the tree, a text that reads as the tree, or empty when
    // none is known (it changed since it was read).
    mutable QByteArray m_text;
};
