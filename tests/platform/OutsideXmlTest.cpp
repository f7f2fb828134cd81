// The check of XML from outside: what it refuses before a reader sees the
// text, what it lets through, and the text it gives the reader.
#include "platform/OutsideXml.h"

#include <QTextCodec>

#include <gtest/gtest.h>

using OutsideXml::Refusal;

TEST(OutsideXml, WhatIsRefusedAndWhatIsNot)
{
    const struct
    {
        const char *what;
        QString text;
        int maxAttributes;
        Refusal refusal;
        QString entity;
    } cases[] = {
        {"a plain document", "<?xml version=\"1.0\"?>\n<a x=\"1\"><b>text</b></a>", 8, Refusal::None, ""},
        {"a document type", "<?xml version=\"1.0\"?>\n<!DOCTYPE a>\n<a/>", 8, Refusal::Declaration, ""},
        {"a declaration in the content", "<a><!ENTITY e \"x\"></a>", 8, Refusal::Declaration, ""},
        {"markup in a comment, a CDATA section and a processing instruction",
         "<a><!-- <!DOCTYPE a> &e; --><![CDATA[<!DOCTYPE &e; <b c=\"1\">]]><?p <!DOCTYPE &e; ?></a>", 0,
         Refusal::None, ""},
        {"predefined entities and character references", "<a x='&lt;&#60;'>&amp;&lt;&gt;&apos;&quot;&#x3c;</a>", 8,
         Refusal::None, ""},
        {"an entity in a text", "<a>x &e; y</a>", 8, Refusal::Entity, "e"},
        {"an entity in a value", "<a x='1' y=\"&name;\"/>", 8, Refusal::Entity, "name"},
        {"a predefined name without its end", "<a>&amp </a>", 8, Refusal::Entity, "amp"},
        {"a long entity name, kept in part", "<a>&" + QString(100, 'n') + ";</a>", 8, Refusal::Entity,
         QString(40, 'n')},
        {"a name beyond ASCII", QStringLiteral("<a>&\u00e9t\u00e9;</a>"), 8, Refusal::Entity,
         QStringLiteral("\u00e9t\u00e9")},
        {"characters beyond ASCII around the markup", QStringLiteral("<a x=\"\u00e9&lt;\u20ac\">\u00e9<b/>\u20ac</a>"),
         8, Refusal::None, ""},
        {"a lone ampersand, left to the reader", "<a>& b</a>", 8, Refusal::None, ""},
        {"attributes up to the limit", "<a x=\"1\" y='2'/>", 2, Refusal::None, ""},
        {"one attribute more", "<a x=\"1\" y='2' z=\"3\"/>", 2, Refusal::TooManyAttributes, ""},
        {"= and > in values count for nothing", "<a x=\"=>=\" y='>='/>", 2, Refusal::None, ""},
        {"attributes of each element on their own", "<a x='1' y='2'><b x='1' y='2'/></a>", 2, Refusal::None, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The text, and its UTF-8 form, alike.
        for (const OutsideXml::Verdict &verdict :
             {OutsideXml::check(c.text, c.maxAttributes), OutsideXml::check(c.text.toUtf8(), c.maxAttributes)}) {
            EXPECT_EQ(int(verdict.refusal), int(c.refusal));
            EXPECT_EQ(verdict.entity, c.entity);
        }
    }
}

TEST(OutsideXml, TheTextIsDecodedAsTheDocumentSays)
{
    const QString accented = QStringLiteral("<a>\u00e9\u20ac</a>");
    const struct
    {
        const char *what;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"UTF-8 without a declaration", accented.toUtf8(), accented},
        {"UTF-16 with its byte-order mark", QTextCodec::codecForName("UTF-16LE")->fromUnicode(QChar(0xfeff) + accented),
         accented},
        {"UTF-8 with its byte-order mark", "\xef\xbb\xbf" + accented.toUtf8(), accented},
        {"the encoding the declaration names", "<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><a>\xe9\xa4</a>",
         QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>") + accented},
        {"an encoding nobody knows: UTF-8", "<?xml version=\"1.0\" encoding=\"x-none\"?>" + accented.toUtf8(),
         QStringLiteral("<?xml version=\"1.0\" encoding=\"x-none\"?>") + accented},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(OutsideXml::decode(c.bytes), c.text);
        EXPECT_EQ(OutsideXml::utf8(c.bytes), c.text.toUtf8());
    }
}
