#pragma once
// XML documents made to exhaust a reader, for the tests of every reader of outside data.

#include <QByteArray>
#include <QString>

namespace clipdeck::test {

// Elements called `name` nested `depth` levels deep.
inline QByteArray nestedElements(int depth, const QByteArray& name = "a")
{
    return ("<" + name + ">").repeated(depth) + ("</" + name + ">").repeated(depth);
}

// Entities within entities, nine levels of ten references each: a few hundred bytes that
// would expand to billions of characters as the text of the element `root` (after `inside`).
inline QByteArray entityBomb(const QByteArray& root, const QByteArray& inside = {})
{
    QByteArray entities = "<!ENTITY l0 \"lol\">";
    for (int level = 1; level < 10; ++level)
        entities += QStringLiteral("<!ENTITY l%1 \"%2\">")
                        .arg(level)
                        .arg(QStringLiteral("&l%1;").arg(level - 1).repeated(10))
                        .toUtf8();
    return "<!DOCTYPE " + root + " [" + entities + "]><" + root + ">" + inside + "&l9;</" + root + ">";
}

} // namespace clipdeck::test
