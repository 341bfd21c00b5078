#pragma once
// The warnings the program writes while one of these lives, as its log has them; the lines of
// an earlier one are gone.

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace clipdeck::test {

class LogLines {
public:
    LogLines()
    {
        lines().clear();
        previous_ = qInstallMessageHandler(&LogLines::take);
    }
    ~LogLines() { qInstallMessageHandler(previous_); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // The lines telling that a press of the sound named sound was let go.
    QStringList letGo(const QString& sound) const
    {
        return lines().filter(QStringLiteral("A press of \u201c%1\u201d was let go").arg(sound));
    }
    QString all() const { return lines().join(QLatin1Char('\n')); }

private:
    static QStringList& lines()
    {
        static QStringList taken;
        return taken;
    }
    static void take(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type == QtWarningMsg)
            lines() << message;
    }
    QtMessageHandler previous_ = nullptr;
};

} // namespace clipdeck::test
