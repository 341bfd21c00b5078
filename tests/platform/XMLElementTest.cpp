// The XML element tree: attributes keep their first order through a write and a read,
// children and text come back, and data that is not XML is refused with the reader's
// message.
#include "platform/XMLElement.h"
#include "support/HostileDocuments.h"

#include <gtest/gtest.h>

using namespace clipdeck::test;

TEST(XMLElement, aTreeWrittenAndReadBackKeepsAttributeOrderChildrenAndText)
{
    XMLElement root("clipdeck");
    root.setAttribute("uuid", "ABC");
    root.setAttribute("name", "Sound & <Fury>");
    root.setAttribute("uuid", "DEF"); // replaced in place, not moved to the end
    XMLElement rows("rows");
    rows.setStringValue("4");
    root.addChild(rows);
    XMLElement sounds("sounds");
    XMLElement sound("sound");
    sound.setAttribute("index", "3");
    sounds.addChild(sound);
    sounds.addChild(XMLElement("sound"));
    root.addChild(sounds);

    for (bool pretty : {true, false}) {
        const std::optional<XMLElement> read = XMLElement::fromXMLData(root.xmlData(pretty));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->name(), "clipdeck");
        ASSERT_EQ(read->attributes().size(), 2);
        EXPECT_EQ(read->attributes()[0], (QPair<QString, QString>("uuid", "DEF")));
        EXPECT_EQ(read->attribute("name"), "Sound & <Fury>");
        EXPECT_TRUE(read->attribute("missing").isNull());
        ASSERT_TRUE(read->firstElementForName("rows"));
        EXPECT_EQ(read->firstElementForName("rows")->stringValue(), "4");
        const QList<XMLElement> cells = read->firstElementForName("sounds")->elementsForName("sound");
        ASSERT_EQ(cells.size(), 2);
        EXPECT_EQ(cells[0].attribute("index"), "3");
        EXPECT_FALSE(cells[1].hasAttribute("index"));
    }
    EXPECT_TRUE(root.xmlData().startsWith("<?xml version=\"1.0\""));
}

TEST(XMLElement, dataThatIsNotXMLIsRefusedWithAReason)
{
    for (const QByteArray& data : {QByteArray(), QByteArray("not xml"), QByteArray("<a><b></a>")}) {
        QString reason;
        EXPECT_FALSE(XMLElement::fromXMLData(data, &reason)) << data.constData();
        EXPECT_FALSE(reason.isEmpty());
    }
}

namespace {

// An internal entity of `width` characters and a document that refers to it `references` times.
QByteArray entityDocument(int width, int references)
{
    return "<!DOCTYPE d [<!ENTITY e \"" + QByteArray(width, 'x') + "\">]><d>" + QByteArray("&e;").repeated(references)
        + "</d>";
}

} // namespace

// A document from outside can neither exhaust the stack (elements nested a million deep) nor
// the memory (entities expanding, a document of 100 MB): each is refused with a reason, like
// any damaged document, while documents within the limits still read.
TEST(XMLElement, documentsPastTheLimitsAreRefusedWithAReason)
{
    struct Case {
        const char* name;
        QByteArray data;
        bool reads;
    };
    const Case cases[] = {
        {"nested as deep as allowed", nestedElements(XMLElement::kMaximumDepth), true},
        {"nested one level deeper", nestedElements(XMLElement::kMaximumDepth + 1), false},
        {"nested 1000 deep", nestedElements(1000), false},
        {"nested 100000 deep", nestedElements(100000), false},
        {"nested 1000000 deep", nestedElements(1000000), false},
        {"a document type without entities", "<!DOCTYPE d><d>&amp;&#65;</d>", true},
        {"an entity expanded far past the document", entityDocument(4000, 100000), false},
        {"entities nested in entities", entityBomb("d"), false},
        {"100 MB", "<d>" + QByteArray(100 << 20, 'x') + "</d>", false},
    };
    for (const Case& c : cases) {
        QString reason;
        const std::optional<XMLElement> read = XMLElement::fromXMLData(c.data, &reason);
        EXPECT_EQ(bool(read), c.reads) << c.name;
        EXPECT_EQ(reason.isEmpty(), c.reads) << c.name << ": " << reason.toStdString();
    }
    // What a refusal says.
    QString reason;
    XMLElement::fromXMLData(nestedElements(1000), &reason);
    EXPECT_EQ(reason, "The document is nested more than 256 levels deep.");
}
