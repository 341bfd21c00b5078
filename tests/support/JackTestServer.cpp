#include "support/JackTestServer.h"

#include "platform/devices/JackClientOpening.h"
#include "platform/devices/SoundLibraryMessages.h"

#include "support/ChildProcess.h"
#include "support/JackRegistry.h"
#include "support/TestEnvironment.h"

#include <jack/jack.h>

#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace clipdeck::test {
namespace {

std::atomic<int> g_serverCounter{0};

// The status our child ends with when the server program cannot be executed (as a shell's).
constexpr int kCannotExecute = 127;

jack_client_t* openClient(const char* name)
{
    jack_status_t status;
    return openJackClient(name, JackNullOption, &status, qgetenv("JACK_DEFAULT_SERVER").constData());
}

// Once per program, before its first server: clears what servers of crashed programs left,
// while this program holds the JACK tests' lock (its test runner took it, and says so, or it
// takes it now without waiting) and no server runs, so no one else can be using them.
void removeLeftoversOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        int lock = -1;
        if (!qEnvironmentVariableIsSet("CLIPDECK_JACK_TESTS_LOCKED")) {
            lock = open("/tmp/clipdeck-jack-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0) {
                if (lock >= 0)
                    close(lock);
                return;
            }
        }
        removeJackLeftovers(QStringLiteral("/dev/shm"), getuid(), noJackServerRuns());
        if (lock >= 0)
            close(lock);
    });
}

// Whether the server answers a client and its driver's ports exist, asked by a jack_lsp of
// its own (JACK_NO_START_SERVER is set): libjack can hang for good in closing a client of a
// server that is still coming up (seen with a second server in one test program), and a
// process can be killed where a thread of ours cannot.
bool driverPortsListed(const QString& server)
{
    bool ok = false;
    const QList<QByteArray> ports =
        runProgram(QStringLiteral("jack_lsp"), {QStringLiteral("-s"), server}, &ok, 10000).split('\n');
    return ok && ports.contains("system:playback_1") && ports.contains("system:capture_1");
}

} // namespace

std::vector<ProcessStatus> machineProcesses()
{
    std::vector<ProcessStatus> found;
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : processes) {
        bool number = false;
        pid.toInt(&number);
        if (!number)
            continue;
        QFile statFile(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!statFile.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the name may hold spaces and parentheses, the state
        // follows the last ')'.
        const QByteArray stat = statFile.readAll();
        const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
        if (open < 0 || close < open || close + 2 >= stat.size())
            continue;
        found.push_back({stat.mid(open + 1, close - open - 1), stat[close + 2],
                         stat.mid(close + 4).split(' ').value(0).toLongLong()});
    }
    return found;
}

bool noJackServerRuns()
{
    const std::vector<ProcessStatus> processes = machineProcesses();
    return std::none_of(processes.begin(), processes.end(), [](const ProcessStatus& process) {
        return (process.name == "jackd" || process.name == "jackdbus") && process.state != 'Z';
    });
}

int removeJackLeftovers(const QString& folder, unsigned uid, bool noServerRuns)
{
    if (!noServerRuns)
        return 0;
    const QString segments = QStringLiteral("jack-%1-").arg(uid);
    const QString database = QStringLiteral("jack_db-%1").arg(uid);
    int removed = 0;
    QDir dir(folder);
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    // The registry and the metadata database are shared by every JACK client on the machine,
    // also by tests that start no server: removed under a client opening them, the client
    // dies (SIGBUS) or leaks. They go only together with what a killed server left.
    const auto leftByAServer = [&](const QString& entry) {
        return entry.startsWith(segments) || entry.startsWith(QLatin1String("jack_clipdeck-")) ||
               (entry.startsWith(QLatin1String("jack_sem.")) && entry.contains(QLatin1String("_clipdeck-")));
    };
    if (std::none_of(entries.begin(), entries.end(), leftByAServer))
        return 0;
    for (const QString& entry : entries) {
        const bool leftover = entry == QLatin1String("jack-shm-registry") || leftByAServer(entry);
        if (leftover && dir.remove(entry))
            ++removed;
        else if (entry == database && QDir(dir.filePath(entry)).removeRecursively())
            ++removed;
    }
    return removed;
}

JackTestServer::JackTestServer(unsigned sampleRate, unsigned period, bool realtime, const QString& name)
{
    removeLeftoversOnce();
    // libjack's messages stay off the output through the program's own handler: it learns of
    // libjack's cleanups of the process's clients from them, which a handler of ours would hide.
    silenceSoundLibraryMessages();
    name_ = name.isEmpty() ? QString("clipdeck-%1-%2").arg(getpid()).arg(g_serverCounter.fetch_add(1)) : name;
    qputenv("JACK_DEFAULT_SERVER", name_.toLocal8Bit());
    qputenv("JACK_NO_START_SERVER", "1");
    qputenv("JACK_NO_AUDIO_RESERVATION", "1");

    // Real-time as on stage, so that a loaded machine delays the test clients' cycles as
    // little as it delays a performance's; a machine that refuses real-time scheduling to a
    // server gets one without it.
    if (!start(sampleRate, period, realtime) && realtime && pid_ == -1)
        start(sampleRate, period, false);
    if (!running_) {
        if (failure_.isEmpty())
            failure_ = QStringLiteral("no answer within 60 s");
        std::fprintf(stderr, "JACK test server %s did not come up: %s\n", qPrintable(name_), qPrintable(failure_));
    }
}

std::string announceJackSkip(const QString& failure)
{
    const std::string message = "SKIPPED: no JACK server can be run on this machine (" + failure.toStdString() +
                                "), so this test tested nothing; install jackd (scripts/setup) to run it";
    std::fprintf(stderr, "\n********************************************************************************\n"
                         "%s\n"
                         "********************************************************************************\n\n",
                 message.c_str());
    return message;
}

ServerShortfall jackServerShortfall(bool programCannotRun, const QString& failure)
{
    const bool underCI = runningUnderContinuousIntegration();
    if (programCannotRun && !underCI)
        return {::testing::TestPartResult::kSkip, announceJackSkip(failure)};
    return {::testing::TestPartResult::kFatalFailure, "jackd did not come up: " + failure.toStdString()
                                                          + (underCI ? " (CI=true does not let a test skip for that)" : "")};
}

// Frees the registry slots our own killed servers hold, then waits a while for a free slot:
// other servers of the machine (a user's, other checkouts' tests) may hold the rest. False,
// with the cause said, when none comes free.
bool JackTestServer::waitForRegistrySlot()
{
    const QString path = jackRegistryPath();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        freeDeadJackRegistrySlots(path, QStringLiteral("clipdeck-"));
        const std::vector<JackRegistrySlot> taken = jackRegistrySlots(path);
        if (int(taken.size()) < JackRegistrySlotCount)
            return true;
        if (std::chrono::steady_clock::now() >= giveUp) {
            failure_ = QStringLiteral("JACK's registry of %1 servers stayed full for 120 s: %2")
                           .arg(JackRegistrySlotCount)
                           .arg(describeJackRegistrySlots(taken));
            return false;
        }
        QThread::msleep(100);
    }
}

bool JackTestServer::start(unsigned sampleRate, unsigned period, bool realtime)
{
    failure_.clear();
    programCannotRun_ = false;
    if (!waitForRegistrySlot())
        return false;
    const std::string name = name_.toStdString(), rate = std::to_string(sampleRate), frames = std::to_string(period);
    // A client timeout of 2 s, which gives an activation 20 s to take effect: on a loaded test
    // machine the server's cycles can lag behind the default's (an activation then fails).
    const char* argv[] = {"jackd", realtime ? "--realtime" : "--no-realtime", "-t", "2000", "-n", name.c_str(), "-d",
                          "dummy", "-r", rate.c_str(), "-p", frames.c_str(), nullptr};
    // CLIPDECK_JACKD names another server program (or an unusable one, to see the tests'
    // answer to a server that cannot start).
    const QByteArray program = qEnvironmentVariableIsSet("CLIPDECK_JACKD") ? qgetenv("CLIPDECK_JACKD") : "jackd";
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // The server ends with the test, even one that crashed (it is told on its own
        // creator thread's end), and holds nothing of the test's open: the machine-wide lock
        // of the JACK tests above all. Only async-signal-safe calls until the exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        const int nowhere = open("/dev/null", O_WRONLY);
        dup2(nowhere, 1);
        dup2(nowhere, 2);
        close_range(3, ~0U, 0);
        execvp(program.constData(), const_cast<char**>(argv));
        _exit(kCannotExecute);
    }
    if (pid_ < 0) {
        pid_ = -1;
        return false;
    }
    // Ready once a client can connect and the driver's ports exist (they appear a moment
    // after the server first answers); not at all once the server has quit. The bound is
    // for a loaded machine, where a server can take seconds to come up.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!running_ && std::chrono::steady_clock::now() < giveUp) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // The child's own exit when the program could not be executed (see above).
            programCannotRun_ = WIFEXITED(status) && WEXITSTATUS(status) == kCannotExecute;
            failure_ = QStringLiteral("%1 ended before it was ready (%2 %3); JACK's registry holds: %4")
                           .arg(QString::fromLocal8Bit(program))
                           .arg(WIFSIGNALED(status) ? "signal" : "status")
                           .arg(WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status))
                           .arg(describeJackRegistrySlots(jackRegistrySlots(jackRegistryPath())));
            return false;
        }
        running_ = driverPortsListed(name_);
        if (!running_)
            QThread::msleep(25);
    }
    return running_;
}

JackTestServer::~JackTestServer()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_)
                return;
            QThread::msleep(20);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void JackTestServer::endAtOnce()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    running_ = false;
}

JackRecorder::JackRecorder(const QString& source, size_t maxFrames)
    : source_(source), left_(maxFrames, 0.0f), right_(maxFrames, 0.0f), cycleStarts_(maxFrames / 16 + 1),
      cycleNanos_(maxFrames / 16 + 1)
{
    client_ = openClient("recorder");
    if (!client_)
        return;
    ports_[0] = jack_port_register(client_, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    ports_[1] = jack_port_register(client_, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client_, &JackRecorder::process, this);
    jack_set_xrun_callback(client_, &JackRecorder::xrun, this);
    jack_activate(client_);
}

JackRecorder::~JackRecorder()
{
    if (client_) {
        jack_deactivate(client_);
        jack_client_close(client_);
    }
}

unsigned JackRecorder::sampleRate() const { return client_ ? jack_get_sample_rate(client_) : 0; }

unsigned JackRecorder::framesSinceCycleStart() const { return client_ ? jack_frames_since_cycle_start(client_) : 0; }

unsigned JackRecorder::period() const { return client_ ? jack_get_buffer_size(client_) : 0; }

double JackRecorder::cycleSeconds(size_t frame, size_t* cycleStart) const
{
    const size_t cycles = cycles_.load();
    const auto first = cycleStarts_.begin();
    // The last cycle that began at or before the frame.
    const auto found = std::upper_bound(first, first + long(cycles), frame);
    const size_t index = found == first ? 0 : size_t(found - first) - 1;
    *cycleStart = cycles ? cycleStarts_[index] : 0;
    return cycles ? double(cycleNanos_[index]) / 1e9 : 0.0;
}

double JackRecorder::wallSecondsBetween(size_t fromFrame, size_t toFrame) const
{
    size_t fromCycle = 0, toCycle = 0;
    const double from = cycleSeconds(fromFrame, &fromCycle);
    const double to = cycleSeconds(toFrame, &toCycle);
    const double rate = sampleRate();
    return to - from + (double(toFrame - toCycle) - double(fromFrame - fromCycle)) / rate;
}

double JackRecorder::secondsAt(size_t frame) const
{
    size_t cycleStart = 0;
    const double cycle = cycleSeconds(frame, &cycleStart);
    return cycle + double(frame - cycleStart) / sampleRate();
}

long long JackRecorder::framesMissedBetween(size_t fromFrame, size_t toFrame) const
{
    const long long cycle = period();
    if (cycle <= 0 || toFrame <= fromFrame)
        return 0;
    const double played = wallSecondsBetween(fromFrame, toFrame) * double(sampleRate());
    const long long cycles = std::llround((played - double(toFrame - fromFrame)) / double(cycle));
    return std::max(0LL, cycles) * cycle;
}

size_t JackRecorder::lateCyclesBetween(size_t fromFrame, size_t toFrame) const
{
    const long long cycle = period();
    const long long missed = cycle > 0 ? framesMissedBetween(fromFrame, toFrame) / cycle : 0;
    return size_t(xruns()) + size_t(missed);
}

bool JackRecorder::recordWhenConnected(int timeoutMs)
{
    if (!client_)
        return false;
    armed_ = waitUntil([&] { return jack_port_connected(ports_[0]) > 0; }, timeoutMs);
    return armed_;
}

bool JackRecorder::connect(int timeoutMs)
{
    if (!client_)
        return false;
    const std::string pattern = "^" + source_.toStdString() + ":";
    return waitUntil(
        [&] {
            const char** ports = jack_get_ports(client_, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
            if (!ports)
                return false;
            // Each of the source's ports (up to two), tried again until it connects: a port of a
            // client that is still being activated refuses its connection.
            int found = 0, connected = 0;
            for (int i = 0; ports[i] && i < 2; ++i) {
                ++found;
                const int result = jack_connect(client_, ports[i], jack_port_name(ports_[i]));
                if (result == 0 || result == EEXIST)
                    ++connected;
            }
            jack_free(ports);
            armed_ = connected > 0;
            return found > 0 && connected == found;
        },
        timeoutMs);
}

bool JackRecorder::isConnected() const
{
    return client_ && jack_port_connected(ports_[0]) > 0;
}

bool JackRecorder::sourceIsConnectedBeyond() const
{
    if (!client_)
        return false;
    const std::string pattern = "^" + source_.toStdString() + ":";
    const char** ports = jack_get_ports(client_, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    if (!ports)
        return false;
    const std::string recorder = std::string(jack_get_client_name(client_)) + ":";
    bool beyond = false;
    if (const char** connections = jack_port_get_all_connections(client_, jack_port_by_name(client_, ports[0]))) {
        for (int i = 0; connections[i] && !beyond; ++i)
            beyond = std::string(connections[i]).rfind(recorder, 0) != 0;
        jack_free(connections);
    }
    jack_free(ports);
    return beyond;
}

bool waitUntilJackClientLeaves(const QString& client, int timeoutMs)
{
    jack_client_t* watcher = openClient("leaving watch");
    if (!watcher)
        return true; // no server, no client
    const std::string pattern = "^" + client.toStdString() + ":";
    const bool left = waitUntil(
        [&] {
            const char** ports = jack_get_ports(watcher, pattern.c_str(), nullptr, 0);
            jack_free(ports);
            return ports == nullptr;
        },
        timeoutMs);
    jack_client_close(watcher);
    return left;
}

bool jackConnectClients(const QString& fromClient, const QString& toClient, int timeoutMs)
{
    jack_client_t* client = openClient("connector");
    if (!client)
        return false;
    const std::string from = "^" + fromClient.toStdString() + ":", to = "^" + toClient.toStdString() + ":";
    const bool connected = waitUntil(
        [&] {
            const char** outputs = jack_get_ports(client, from.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
            const char** inputs = jack_get_ports(client, to.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
            int made = 0;
            for (int i = 0; outputs && inputs && outputs[i] && inputs[i]; ++i)
                made += jack_connect(client, outputs[i], inputs[i]) == 0 ? 1 : 0;
            jack_free(outputs);
            jack_free(inputs);
            return made > 0;
        },
        timeoutMs);
    jack_client_close(client);
    return connected;
}

JackXrunCounter::JackXrunCounter(const char* name)
{
    client_ = openClient(name);
    if (!client_)
        return;
    jack_set_xrun_callback(client_, &JackXrunCounter::xrun, this);
    if (jack_activate(client_) != 0) {
        jack_client_close(client_);
        client_ = nullptr;
    }
}

JackXrunCounter::~JackXrunCounter()
{
    if (client_) {
        jack_deactivate(client_);
        jack_client_close(client_);
    }
}

int JackXrunCounter::xrun(void* self)
{
    ++static_cast<JackXrunCounter*>(self)->xruns_;
    return 0;
}

int JackRecorder::xrun(void* self)
{
    auto* recorder = static_cast<JackRecorder*>(self);
    if (recorder->armed_.load())
        ++recorder->xruns_;
    return 0;
}

BlockComparison compareBlocks(const std::vector<float>& recorded, size_t first, size_t count, size_t blockFrames,
                              float (*signal)(long long frame), long long (*frameOf)(float sample))
{
    BlockComparison result;
    long long expectedNext = -1;
    for (size_t block = first; block + blockFrames <= first + count; block += blockFrames) {
        ++result.blocks;
        const long long start = frameOf(recorded[block]);
        if (start < 0) {
            ++result.badBlocks;
            continue;
        }
        if (expectedNext >= 0 && start != expectedNext)
            ++result.discontinuities;
        for (size_t i = 0; i < blockFrames; ++i) {
            if (recorded[block + i] != signal(start + (long long)i)) {
                ++result.badBlocks;
                break;
            }
        }
        expectedNext = start + (long long)blockFrames;
    }
    return result;
}

BlockComparison compareBlocksFromFirstSound(const std::vector<float>& recorded, size_t count, size_t blockFrames,
                                            float (*signal)(long long frame), long long (*frameOf)(float sample))
{
    size_t first = 0;
    while (first < count && recorded[first] == 0.0f)
        ++first;
    first -= first % blockFrames;
    return compareBlocks(recorded, first, count - first, blockFrames, signal, frameOf);
}

int JackRecorder::process(unsigned frames, void* self)
{
    auto* recorder = static_cast<JackRecorder*>(self);
    if (!recorder->armed_.load())
        return 0;
    const size_t at = recorder->written_.load();
    const size_t count = std::min<size_t>(frames, recorder->left_.size() - at);
    if (count == 0)
        return 0;
    const auto* left = static_cast<const float*>(jack_port_get_buffer(recorder->ports_[0], frames));
    const auto* right = static_cast<const float*>(jack_port_get_buffer(recorder->ports_[1], frames));
    std::memcpy(recorder->left_.data() + at, left, count * sizeof(float));
    std::memcpy(recorder->right_.data() + at, right, count * sizeof(float));
    const size_t cycle = recorder->cycles_.load();
    if (cycle < recorder->cycleStarts_.size()) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        recorder->cycleStarts_[cycle] = at;
        recorder->cycleNanos_[cycle] = (long long)now.tv_sec * 1000000000 + now.tv_nsec;
        recorder->cycles_.store(cycle + 1);
    }
    recorder->written_.store(at + count);
    return 0;
}

} // namespace clipdeck::test
