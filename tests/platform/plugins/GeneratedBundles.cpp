#include "platform/plugins/GeneratedBundles.h"

#include <QDir>
#include <QFile>
#include <QUrl>

namespace clipdeck::test {

namespace {

const QByteArray kPrefixes = "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                             "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                             "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                             "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                             "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                             "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n\n";

void write(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(contents);
}

QByteArray binaryOf(const QString& library) { return QUrl::fromLocalFile(library).toEncoded(); }

QByteArray audioPorts()
{
    QByteArray ports;
    const char* const symbols[] = {"in_l", "in_r", "out_l", "out_r"};
    for (int index = 0; index < 4; ++index)
        ports += QByteArray("\tlv2:port [\n\t\ta lv2:") + (index < 2 ? "Input" : "Output") +
                 "Port , lv2:AudioPort ;\n\t\tlv2:index " + QByteArray::number(index) + " ;\n\t\tlv2:symbol \"" +
                 symbols[index] + "\" ;\n\t\tlv2:name \"" + symbols[index] + "\"\n\t] ;\n";
    return ports;
}

// A control input as descriptions give them: a range, a unit, and a few named values.
QByteArray controlPort(int index, int control)
{
    const QByteArray n = QByteArray::number(control);
    QByteArray port = "\tlv2:port [\n\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:index " +
                      QByteArray::number(index) + " ;\n\t\tlv2:symbol \"control_" + n +
                      "\" ;\n\t\tlv2:name \"Control " + n +
                      "\" ;\n\t\trdfs:comment \"How much of the effect's stage " + n +
                      " is applied to the signal, from none to all of it.\" ;\n"
                      "\t\tlv2:default 0.0 ;\n\t\tlv2:minimum -24.0 ;\n\t\tlv2:maximum 24.0 ;\n\t\tunits:unit units:db ;\n";
    for (int point = 0; point < 3; ++point)
        port += "\t\tlv2:scalePoint [ rdfs:label \"Step " + QByteArray::number(point) + "\" ; rdf:value " +
                QByteArray::number(point * 12 - 12) + ".0 ] ;\n";
    port.chop(2);
    return port + "\n\t] ;\n";
}

QByteArray effectDescription(const QString& uri, const QString& name, int controls)
{
    QByteArray text = "<" + uri.toUtf8() + ">\n\ta lv2:Plugin , lv2:EQPlugin ;\n\tdoap:name \"" + name.toUtf8() +
                      "\" ;\n\tdoap:license <http://opensource.org/licenses/isc> ;\n"
                      "\tdoap:maintainer [ foaf:name \"Clipdeck Tests\" ] ;\n\tlv2:minorVersion 1 ;\n"
                      "\tlv2:microVersion 0 ;\n\tlv2:optionalFeature lv2:hardRTCapable ;\n";
    text += audioPorts();
    for (int control = 0; control < controls; ++control)
        text += controlPort(4 + control, control);
    text.chop(3);
    return text + " .\n\n";
}

// The manifest's entry of an effect: what it is, its library and where it is described.
QByteArray manifestEntry(const QString& uri, const QByteArray& binary, const char* description)
{
    return "<" + uri.toUtf8() + ">\n\ta lv2:Plugin ;\n\tlv2:binary <" + binary + "> ;\n\trdfs:seeAlso <" +
           description + "> .\n\n";
}

} // namespace

QString generatedEffectURI(int n) { return QStringLiteral("urn:clipdeck-test:many:%1").arg(n); }

void writeGeneratedBundles(const QString& folder, int bundles, int effectsEach, int controlsEach,
                           const QString& library)
{
    const QByteArray binary = binaryOf(library);
    for (int bundle = 0; bundle < bundles; ++bundle) {
        const QString path = folder + QStringLiteral("/generated-%1.lv2").arg(bundle);
        QDir().mkpath(path);
        QByteArray manifest = kPrefixes, descriptions = kPrefixes;
        for (int effect = 0; effect < effectsEach; ++effect) {
            const int n = bundle * effectsEach + effect;
            manifest += manifestEntry(generatedEffectURI(n), binary, "effects.ttl");
            descriptions += effectDescription(generatedEffectURI(n), QStringLiteral("Generated %1").arg(n), controlsEach);
        }
        write(path + QStringLiteral("/manifest.ttl"), manifest);
        write(path + QStringLiteral("/effects.ttl"), descriptions);
    }
}

QString writeSlowToMakeBundle(const QString& folder, const QString& name, const QString& library)
{
    const QString path = folder + QLatin1Char('/') + name;
    QDir().mkpath(path);
    const QString uri = QString::fromUtf8(kSlowToMakeURI);
    write(path + QStringLiteral("/manifest.ttl"), kPrefixes + manifestEntry(uri, binaryOf(library), "slow.ttl"));
    write(path + QStringLiteral("/slow.ttl"), kPrefixes + effectDescription(uri, QStringLiteral("Slow"), 0));
    return path;
}

} // namespace clipdeck::test
