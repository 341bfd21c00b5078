/*
 * Runs the helper as a child process and works out from its progress lines which bundle a run
 * ended on. runHelper() does one run: it spawns the helper, passes each line from the pipe to
 * readLine(), reaps the process and returns a HelperRun. vetChangedBundles() repeats such runs
 * over groups of bundles, records the outcomes in the verdicts and halves a group when no single
 * bundle can be blamed. listDeclarations() resumes after the bundle a run died on and only returns
 * what it learnt. The runs share nothing but the atomic time limit and start counter.
 */
#include "platform/plugins/LV2BundleVetting.h"

#include "platform/ChildProcessAttributes.h"
#include "platform/plugins/LV2BundleVerdicts.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>

extern char** environ;

namespace {

constexpr int kProtocolDescriptor = 3; // the helper's channel to us; its stdout goes nowhere
constexpr qsizetype kMaxLineBytes = 64 << 10;

// Zero or less stands for the default, kStepTimeLimitMs.
std::atomic<int> stepTimeLimitMs{0};
std::atomic<int> starts{0};

// What one run of the helper said and how it ended.
struct HelperRun {
    bool finished = false;               // it said "done": every bundle was judged
    std::map<qsizetype, QString> refused; // bundle index -> why
    // Empty when no step was reported, as when the helper never started; the callers then blame no
    // bundle.
    QString step;                        // the last step begun: "parse", "load", "world" or "plugin"
    // Stays -1 for a step that names no bundle, such as "world".
    qsizetype stepBundle = -1;
    QString stepPlugin;
    QString ending; // how it ended when it did not finish
    bool cancelled = false;
    // Gathered apart from declared so that a list cut short by a crash is never taken for a whole
    // one.
    std::map<qsizetype, LV2BundleDeclarations> declaring; // bundle index -> what it declared so far
    std::map<qsizetype, LV2BundleDeclarations> declared;  // bundle index -> all it declares
};

QString endingOf(int status)
{
    // The text is a predicate without a subject, for culpritReason() to complete: signal 11 gives
    // "crashed the plug-in scan (signal 11: Segmentation fault)". An exit with status 0 but
    // without "done" is also reported as an ending.
    if (WIFSIGNALED(status)) {
        const int number = WTERMSIG(status);
        const char* name = sigdescr_np(number); // strsignal() is not for threads
        return QStringLiteral("crashed the plug-in scan (signal %1: %2)")
            .arg(number)
            .arg(QString::fromUtf8(name ? name : "unknown signal"));
    }
    return QStringLiteral("ended the plug-in scan (exit status %1)").arg(WEXITSTATUS(status));
}

void readLine(const QByteArray& line, HelperRun& run)
{
    const QList<QByteArray> words = line.split(' ');
    const QByteArray what = words.value(0);
    if (what == "done") {
        run.finished = true;
    } else if (what == "refuse" && words.size() >= 3) {
        // The reason may contain spaces, so it is cut from the line and not taken from the words:
        // in "refuse 2 no library" it starts at 6 + 1 + 2 = 9. Indices are stored unchecked; the
        // callers hold them against their own lists.
        run.refused[words[1].toLongLong()] = QString::fromUtf8(line.mid(words[0].size() + words[1].size() + 2));
    } else if (what == "declares" && words.size() >= 3) {
        run.declaring[words[1].toLongLong()].plugins.append(QString::fromUtf8(words[2]));
    } else if (what == "specification" && words.size() >= 3) {
        run.declaring[words[1].toLongLong()].specifications.append(QString::fromUtf8(words[2]));
    } else if (what == "declared" && words.size() >= 2) {
        // For a bundle that declared nothing, the lookup makes an empty entry, so it still counts
        // as listed.
        run.declared[words[1].toLongLong()] = run.declaring[words[1].toLongLong()];
    } else if (what == "parse" || what == "load" || what == "plugin" || what == "world") {
        // Each step overwrites the one before, so what remains after a crash is the step the
        // helper died in.
        run.step = QString::fromLatin1(what);
        run.stepBundle = words.size() > 1 ? words[1].toLongLong() : -1;
        run.stepPlugin = words.size() > 2 ? QString::fromUtf8(words[2]) : QString();
    }
}

// Runs the helper with these arguments (one per bundle, LV2BundleProbe.h), in order.
HelperRun runHelper(std::vector<QByteArray> arguments, const std::atomic<bool>* cancel)
{
    HelperRun run;
    arguments.insert(arguments.begin(), QFile::encodeName(LV2BundleVetting::helperPath()));
    // These pointers lead into the byte arrays, so arguments must stay alive and unaltered until
    // the spawn is done.
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int channel[2];
    // Close-on-exec keeps both ends out of children that other threads may start meanwhile. The
    // copy made by dup2 for the helper does not carry the flag.
    if (pipe2(channel, O_CLOEXEC) != 0) {
        qWarning("The plug-in scan could not be started: %s", strerror(errno));
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The channel, standard output nowhere, nothing else of ours open in the helper.
    posix_spawn_file_actions_adddup2(&actions, channel[1], kProtocolDescriptor);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Has to come after the dup2: the pipe's write end may itself be numbered above 3 and would be
    // closed before it was copied.
    posix_spawn_file_actions_addclosefrom_np(&actions, kProtocolDescriptor + 1);
    const ChildProcessAttributes attributes;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, attributes.get(), argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While our own copy of the write end stayed open, read() would never report the end of the
    // channel after the helper exits.
    close(channel[1]);
    // posix_spawn() returns its error number instead of setting errno. The run goes back
    // unfinished and without a step.
    if (spawned != 0) {
        close(channel[0]);
        qWarning("The plug-in scan %s could not be started: %s", qPrintable(LV2BundleVetting::helperPath()),
                 strerror(spawned));
        return run;
    }
    ++starts;

    const int limit = stepTimeLimitMs.load() > 0 ? stepTimeLimitMs.load() : LV2BundleVetting::kStepTimeLimitMs;
    QElapsedTimer sinceStep;
    sinceStep.start();
    QByteArray pending;
    bool killed = false;
    for (;;) {
        if (cancel && cancel->load()) {
            kill(pid, SIGKILL);
            run.cancelled = true;
            break;
        }
        // The clock restarts with every line, so the limit applies to a step and not to the whole
        // run.
        if (sinceStep.elapsed() > limit) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd watched{channel[0], POLLIN, 0};
        // The wait of at most 100 ms bounds how late a cancellation or an overrun is noticed. A
        // timeout or an interrupted poll simply goes round again.
        if (poll(&watched, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = read(channel[0], buffer, sizeof buffer);
        if (got <= 0)
            break; // the helper is gone (or closed its channel)
        pending.append(buffer, got);
        // A read may end in the middle of a line: "load 0\nlo" yields one line and leaves "lo"
        // waiting for the rest. What has no newline when the channel closes is never interpreted.
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            readLine(pending.left(end), run);
            pending.remove(0, end + 1);
            sinceStep.restart();
        }
        if (pending.size() > kMaxLineBytes)
            pending.clear(); // no line of the helper's is that long: not the helper's

    }
    close(channel[0]);
    int status = 0;
    // Waiting is needed after a kill too, or the dead helper would remain as a zombie.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Once "done" was read, the way the process ended no longer matters. The kill is asked about
    // first, since our own SIGKILL would otherwise be reported as a crash.
    if (!run.finished && !run.cancelled)
        run.ending = killed ? QStringLiteral("took longer than %1 s in the plug-in scan").arg(limit / 1000.0) : endingOf(status);
    return run;
}

QString culpritReason(const HelperRun& run)
{
    // Makes a whole sentence of step and ending, such as "Reading its manifest took longer than
    // 1.5 s in the plug-in scan." The caller keeps "world" out, so the last return is for
    // "plugin".
    if (run.step == QLatin1String("parse"))
        return QStringLiteral("Reading its description files %1.").arg(run.ending);
    if (run.step == QLatin1String("load"))
        return QStringLiteral("Reading its manifest %1.").arg(run.ending);
    return QStringLiteral("Trying its plug-in <%1> %2.").arg(run.stepPlugin, run.ending);
}

} // namespace

QString LV2BundleVetting::helperPath()
{
    // The running program's folder, from the kernel (any thread may ask).
    static const QString beside =
        QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).path() + QStringLiteral("/clipdeck-lv2-scan");
    // Only the path is cached; whether the helper is there is asked at each call, with the path
    // set at build time as the fallback.
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QStringLiteral(CLIPDECK_LV2_SCAN_HELPER);
}

void LV2BundleVetting::setStepTimeLimitMs(int milliseconds) { stepTimeLimitMs = milliseconds; }

int LV2BundleVetting::helperStarts() { return starts.load(); }

std::vector<LV2LeftOutBundle> LV2BundleVetting::vetChangedBundles(LV2BundleVerdicts& verdicts,
                                                                 const std::vector<LV2Bundle>& installed,
                                                                 const std::atomic<bool>* cancel)
{
    // Lists only the bundles left out during this call. After a cancellation, verdicts already
    // recorded stand and the remaining bundles stay unjudged.
    std::vector<LV2LeftOutBundle> leftOut;
    const auto leaveOut = [&](const LV2Bundle& bundle, const QString& reason) {
        verdicts.record(bundle.path, {bundle.stamp, false, reason});
        leftOut.push_back({bundle.path, reason});
    };
    std::vector<size_t> unjudged;
    for (size_t i = 0; i < installed.size(); ++i) {
        // No verdict is given for a changed stamp, so this finds new and altered bundles alike.
        if (!verdicts.verdictOn(installed[i]))
            unjudged.push_back(i);
    }
    // Groups of bundles (indices into installed) still to be judged together.
    std::deque<std::vector<size_t>> groups;
    if (!unjudged.empty())
        groups.push_back(unjudged);
    // Every run judges or drops a bundle or halves a group: this bounds the runs.
    for (size_t runs = 0; !groups.empty() && runs < 2 * installed.size() + 2; ++runs) {
        std::vector<size_t> group = std::move(groups.front());
        groups.pop_front();
        std::vector<QByteArray> list;
        std::vector<size_t> listed; // list index -> installed index
        // Bundles already usable are read along, so the group is tried in the company it will
        // have. The helper counts in this shorter list: with bundle 0 usable, 1 refused and 2
        // tried, its index 1 means installed[2].
        for (size_t i = 0; i < installed.size(); ++i) {
            const bool tried = std::find(group.begin(), group.end(), i) != group.end();
            if (tried || verdicts.isUsable(installed[i])) {
                list.push_back((tried ? "try:" : "read:") + QFile::encodeName(installed[i].path));
                listed.push_back(i);
            }
        }
        const HelperRun run = runHelper(list, cancel);
        if (run.cancelled)
            break;
        if (!run.finished && run.step.isEmpty()) {
            // The helper itself failed (or never started): no bundle is to blame, none is judged.
            qWarning("The plug-in scan failed before reading any bundle: %s", qPrintable(run.ending));
            break;
        }
        const auto drop = [&group](size_t index) { group.erase(std::remove(group.begin(), group.end(), index), group.end()); };
        // Refusals count even if the run died later, and taking those bundles out of the group
        // spares them another trial.
        for (const auto& [at, reason] : run.refused) {
            if (at >= 0 && size_t(at) < listed.size()) {
                leaveOut(installed[listed[size_t(at)]], reason);
                drop(listed[size_t(at)]);
            }
        }
        // What is left of the group was neither refused nor fatal, so all of it is usable.
        if (run.finished) {
            for (size_t i : group)
                verdicts.record(installed[i].path, {installed[i].stamp, true, {}});
            for (const auto& [at, declarations] : run.declared) {
                if (at >= 0 && size_t(at) < listed.size())
                    verdicts.declare(installed[listed[size_t(at)]], declarations);
            }
            continue;
        }
        // "world" concerns all the bundles together, so a death there points to none of them and
        // the group has to be narrowed down instead.
        const bool explained = run.step != QLatin1String("world") && run.stepBundle >= 0 &&
                               size_t(run.stepBundle) < listed.size();
        if (explained) {
            // This can be a bundle read along as usable: its verdict is then replaced, and the
            // group is tried again without it.
            const size_t culprit = listed[size_t(run.stepBundle)];
            leaveOut(installed[culprit], culpritReason(run));
            drop(culprit);
            if (!group.empty())
                groups.push_front(std::move(group));
        } else if (group.size() == 1) {
            // Everything else in the list was judged usable before, so the single newcomer takes
            // the blame.
            leaveOut(installed[group.front()], QStringLiteral("Reading it %1.").arg(run.ending));
        } else if (!group.empty()) {
            // Five bundles split into two and three. The first half is pushed last and so runs
            // first; those of it found usable are then read along when the second half is tried.
            const auto half = group.begin() + qsizetype(group.size() / 2);
            groups.push_front(std::vector<size_t>(half, group.end()));
            groups.push_front(std::vector<size_t>(group.begin(), half));
        }
    }
    return leftOut;
}

std::map<QString, LV2BundleDeclarations> LV2BundleVetting::listDeclarations(const std::vector<LV2Bundle>& bundles,
                                                                          const std::atomic<bool>* cancel)
{
    // A bundle whose listing failed is absent from the result, while one that declares nothing has
    // an empty entry.
    std::map<QString, LV2BundleDeclarations> declared;
    // Each run reads on from the bundle after the one the last died on: every run lists or
    // drops at least one bundle.
    for (size_t from = 0; from < bundles.size();) {
        std::vector<QByteArray> arguments;
        for (size_t i = from; i < bundles.size(); ++i)
            arguments.push_back("list:" + QFile::encodeName(bundles[i].path));
        const HelperRun run = runHelper(std::move(arguments), cancel);
        // The helper counts from the first bundle of this run: with from at 3, its index 2 is
        // bundles[5].
        for (const auto& [at, declarations] : run.declared) {
            if (at >= 0 && from + size_t(at) < bundles.size())
                declared[bundles[from + size_t(at)].path] = declarations;
        }
        // Only a death while loading a known bundle can be stepped over; after any other end, what
        // was gathered so far is returned.
        if (run.finished || run.cancelled || run.step != QLatin1String("load") || run.stepBundle < 0)
            break;
        const size_t culprit = from + size_t(run.stepBundle);
        if (culprit < bundles.size())
            qWarning("Listing the plug-ins of %s %s", qPrintable(bundles[culprit].path), qPrintable(run.ending));
        // Since stepBundle is not negative, this moves from forward by at least one, which makes
        // the loop end.
        from = culprit + 1;
    }
    return declared;
}
