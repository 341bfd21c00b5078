/*
 * Writes LV2 bundles to disk as Turtle text put together from strings. A public writer makes the
 * folder with makeBundle, builds its manifest and stores it as manifest.ttl through write. The
 * manifests of effects come from stereoEffect, while the deeply nested one is spelled out by hand.
 * Bundles that need a loadable library get a copy of the compiled test library, so that the
 * manifest's relative name finds it inside the bundle.
 */
#include "platform/plugins/HostileBundles.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

namespace clipdeck::test {

// The plugin this preset applies to is spelled out inside the literal, so it must be kept equal to
// kCrashOnRestoreURI by hand.
const char* const kCrashingStateData = R"(@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .

<urn:clipdeck:state>
	a pset:Preset ;
	lv2:appliesTo <urn:clipdeck-test:crash-on-restore> ;
	state:state [
		<urn:clipdeck-test:setting> 1
	] .
)";

namespace {

// Only these three prefixes are declared, so a term of any other vocabulary, such as the editor's,
// has to be written as a full URI.
const char* const kPrefixes = "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                              "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                              "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n\n";

// mkpath also succeeds when the folder exists, so writing a bundle under the same name again
// changes it in place.
QString makeBundle(const QString& folder, const QString& name)
{
    const QString bundle = folder + QLatin1Char('/') + name;
    QDir().mkpath(bundle);
    return bundle;
}

void write(const QString& path, const QByteArray& contents)
{
    // Truncating matters when a bundle is rewritten: a shorter manifest would otherwise keep the
    // tail of the longer one.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(contents);
}

// Answers one anonymous port node. The direction is pasted into the class name, so "Input" gives
// lv2:InputPort, and the symbol doubles as the port's name.
QByteArray audioPort(int index, const char* direction, const char* symbol)
{
    return QByteArray("[ a lv2:") + direction + "Port , lv2:AudioPort ; lv2:index " + QByteArray::number(index) +
           " ; lv2:symbol \"" + symbol + "\" ; lv2:name \"" + symbol + "\" ]";
}

// A stereo effect described in its manifest alone.
QByteArray stereoEffect(const char* uri, const QString& effectName, const QByteArray& library,
                        const QByteArray& morePorts = {})
{
    // The audio ports take indices 0 to 3, so a port passed in morePorts follows on without a gap
    // at index 4.
    QByteArray ports = audioPort(0, "Input", "in_l") + " , " + audioPort(1, "Input", "in_r") + " , " +
                       audioPort(2, "Output", "out_l") + " , " + audioPort(3, "Output", "out_r");
    if (!morePorts.isEmpty())
        ports += " , " + morePorts;
    // The text ends in " .\n", which writeCrashingEditorBundle cuts off to go on with the
    // statement; change the two together.
    return kPrefixes + QByteArray("<") + uri + "> a lv2:Plugin , lv2:AmplifierPlugin ;\n\tdoap:name \"" +
           effectName.toUtf8() + "\" ;\n\tdoap:maintainer [ foaf:name \"Clipdeck Tests\" ] ;\n\tlv2:binary <" +
           library + "> ;\n\tlv2:port " + ports + " .\n";
}

// QFile::copy does not overwrite, so a bundle written again keeps the copy it has. The answer is
// the bare file name, which the manifest resolves against its own folder.
QByteArray copyFailingLibrary(const QString& bundle)
{
    QFile::copy(QStringLiteral(CLIPDECK_TEST_HOSTILE_EFFECT), bundle + QStringLiteral("/hostile-effect.so"));
    return "hostile-effect.so";
}

} // namespace

QString hostileEffectLibrary() { return QStringLiteral(CLIPDECK_TEST_HOSTILE_EFFECT); }

QString writeDeeplyNestedBundle(const QString& folder, const QString& name, int levels)
{
    const QString bundle = makeBundle(folder, name);
    QByteArray manifest = kPrefixes + QByteArray("<urn:clipdeck-test:deep> a lv2:Plugin ;\n\tlv2:binary <deep.so> ;\n\t");
    // A level takes 29 bytes to open and 2 to close, so 32 each spare the string from growing
    // again and again; 100000 levels reserve about 3.2 MB.
    manifest.reserve(manifest.size() + qsizetype(levels) * 32);
    for (int i = 0; i < levels; ++i)
        manifest += "<urn:clipdeck-test:nested> [ ";
    // The innermost node needs a property of its own. Two levels give "nested [ nested [ end 1 ]
    // ]", so only the depth is unusual and not the syntax.
    manifest += "<urn:clipdeck-test:end> 1";
    for (int i = 0; i < levels; ++i)
        manifest += " ]";
    manifest += " .\n";
    write(bundle + QStringLiteral("/manifest.ttl"), manifest);
    return bundle;
}

QString writeHugePortIndexBundle(const QString& folder, const QString& name, qint64 index)
{
    const QString bundle = makeBundle(folder, name);
    const QByteArray control = "[ a lv2:InputPort , lv2:ControlPort ; lv2:index " + QByteArray::number(index) +
                               " ; lv2:symbol \"gain\" ; lv2:name \"Gain\" ; lv2:default 0 ; lv2:minimum 0 ; "
                               "lv2:maximum 1 ]";
    write(bundle + QStringLiteral("/manifest.ttl"),
          stereoEffect(kPassThroughURI, QStringLiteral("Pass Through"), copyFailingLibrary(bundle), control));
    return bundle;
}

QString writeGarbageLibraryBundle(const QString& folder, const QString& name)
{
    const QString bundle = makeBundle(folder, name);
    QByteArray garbage(8192, '\0');
    // The fixed seed makes the same bytes in every run.
    QRandomGenerator random(59);
    for (char& byte : garbage)
        byte = char(random.bounded(256));
    write(bundle + QStringLiteral("/garbage.so"), garbage);
    write(bundle + QStringLiteral("/manifest.ttl"),
          stereoEffect("urn:clipdeck-test:garbage", QStringLiteral("Garbage"), "garbage.so"));
    return bundle;
}

QString writeFailingEffectBundle(const QString& folder, const QString& name, const char* uri,
                                 const QString& effectName)
{
    const QString bundle = makeBundle(folder, name);
    // The same library is copied whatever the uri, so the URI in the manifest alone chooses how
    // the effect behaves.
    write(bundle + QStringLiteral("/manifest.ttl"), stereoEffect(uri, effectName, copyFailingLibrary(bundle)));
    return bundle;
}

QString writeCrashingEditorBundle(const QString& folder, const QString& name, const QString& effectName)
{
    const QString bundle = makeBundle(folder, name);
    const QByteArray library = copyFailingLibrary(bundle);
    const QByteArray editor = QByteArray(kCrashInEditorURI) + "#editor";
    QByteArray manifest = stereoEffect(kCrashInEditorURI, effectName, library);
    manifest.chop(3); // the plugin's statement goes on with its editor
    // Goes on with the plugin's statement to name its editor, then describes the editor in a
    // second statement. Both name the same library file as their binary.
    manifest += " ;\n\t<http://lv2plug.in/ns/extensions/ui#ui> <" + editor + "> .\n\n<" + editor +
                "> a <http://lv2plug.in/ns/extensions/ui#X11UI> ;\n\t<http://lv2plug.in/ns/extensions/ui#binary> <" +
                library + "> .\n";
    write(bundle + QStringLiteral("/manifest.ttl"), manifest);
    return bundle;
}

} // namespace clipdeck::test
