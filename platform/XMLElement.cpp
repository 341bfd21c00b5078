#include "platform/XMLElement.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <utility>
#include <vector>

bool XMLElement::hasAttribute(const QString& name) const
{
    for (const auto& attribute : mAttributes) {
        if (attribute.first == name)
            return true;
    }
    return false;
}

QString XMLElement::attribute(const QString& name) const
{
    for (const auto& attribute : mAttributes) {
        if (attribute.first == name)
            return attribute.second;
    }
    return {};
}

void XMLElement::setAttribute(const QString& name, const QString& value)
{
    for (auto& attribute : mAttributes) {
        if (attribute.first == name) {
            attribute.second = value;
            return;
        }
    }
    mAttributes.append({name, value});
}

void XMLElement::removeAttribute(const QString& name)
{
    mAttributes.removeIf([&](const QPair<QString, QString>& attribute) { return attribute.first == name; });
}

QList<XMLElement> XMLElement::elementsForName(const QString& name) const
{
    QList<XMLElement> found;
    for (const XMLElement& child : mChildren) {
        if (child.mName == name)
            found.append(child);
    }
    return found;
}

const XMLElement* XMLElement::firstElementForName(const QString& name) const
{
    for (const XMLElement& child : mChildren) {
        if (child.mName == name)
            return &child;
    }
    return nullptr;
}

namespace {

void writeElement(QXmlStreamWriter& writer, const XMLElement& element)
{
    writer.writeStartElement(element.name());
    for (const auto& attribute : element.attributes())
        writer.writeAttribute(attribute.first, attribute.second);
    if (!element.stringValue().isEmpty())
        writer.writeCharacters(element.stringValue());
    for (const XMLElement& child : element.children())
        writeElement(writer, child);
    writer.writeEndElement();
}

} // namespace

QByteArray XMLElement::xmlData(bool prettyPrint) const
{
    QByteArray data;
    QXmlStreamWriter writer(&data);
    writer.setAutoFormatting(prettyPrint);
    writer.writeStartDocument();
    writeElement(writer, *this);
    writer.writeEndDocument();
    return data;
}

std::optional<XMLElement> XMLElement::fromXMLData(const QByteArray& data, QString* errorText)
{
    const auto fail = [errorText](const QString& reason) -> std::optional<XMLElement> {
        if (errorText)
            *errorText = reason;
        return std::nullopt;
    };
    if (data.size() > kMaximumDataSize)
        return fail(QStringLiteral("The document is larger than %1 MB.").arg(kMaximumDataSize >> 20));
    QXmlStreamReader reader(data);
    // The elements open from the root down, each with its text so far: read without
    // recursion, so a deep document cannot exhaust the stack.
    std::vector<std::pair<XMLElement, QString>> open;
    std::optional<XMLElement> root;
    while (!reader.atEnd()) {
        reader.readNext();
        // The reader expands a document's own entities into one piece of text before it hands
        // that over: a few bytes of declarations could ask for gigabytes. No document we read
        // declares any.
        if (reader.isDTD() && !reader.entityDeclarations().isEmpty())
            return fail(QStringLiteral("The document declares entities of its own."));
        if (reader.isStartElement() && !root) {
            if (open.size() >= std::size_t(kMaximumDepth))
                return fail(QStringLiteral("The document is nested more than %1 levels deep.").arg(kMaximumDepth));
            XMLElement element(reader.name().toString());
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                element.setAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
            open.emplace_back(std::move(element), QString());
        } else if (reader.isCharacters() && !reader.isWhitespace() && !open.empty()) {
            open.back().second += reader.text();
        } else if (reader.isEndElement() && !open.empty()) {
            auto [element, text] = std::move(open.back());
            open.pop_back();
            element.setStringValue(text);
            if (open.empty())
                root = std::move(element);
            else
                open.back().first.addChild(std::move(element));
        }
    }
    if (reader.hasError() || !root)
        return fail(reader.hasError() ? reader.errorString() : QStringLiteral("The document has no element."));
    return root;
}
