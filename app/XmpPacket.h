// An XMP metadata packet, read from and written into image files by exempi.
#pragma once

#include <QByteArray>
#include <QString>

struct _Xmp;

// Owns one exempi packet. Nothing here throws: the library's failures come
// back as false, so that metadata never stands in the way of the pixels.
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
    bool readFromFile(const QString &path);
    // Puts this packet into path (opened for update with the format's own
    // handler, else with packet scanning), which also brings the file's EXIF
    // orientation in line with tiff:Orientation. False when nothing was
    // written.
    bool writeToFile(const QString &path) const;

    bool intProperty(const char *schema, const char *name, int *value) const;
    // The property's text; empty when it is missing.
    QString property(const char *schema, const char *name) const;
    bool setProperty(const char *schema, const char *name, const QString &value);
    bool setIntProperty(const char *schema, const char *name, int value);

    // The packet as RDF/XML, without the packet wrapper.
    QByteArray serialize() const;
    // Replaces the packet with parsed RDF/XML; false (packet unchanged) when
    // the text is not valid.
    bool parse(const QByteArray &rdf);

    static const char *xmpSchema();  // xmp: basic schema
    static const char *tiffSchema(); // tiff: schema
    static const char *exifSchema(); // exif: schema

private:
    _Xmp *m_xmp;
};
