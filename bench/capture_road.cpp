// The screenshot road as the user meets it, each figure against a reference in the same run:
//
//  1. The whole capture of a real 5K screen grab (Xvfb with terminals, text and a photo on
//     screen), from the clipboard's PNG bytes to the stored shot, decode included (the capture
//     queue's work, then the store's), against ImageMagick's `convert -resize 2560x1440` of the
//     same file. Goal: at most 0.10 x, the first capture of the process too.
//  2. The main thread's longest stall while that screenshot is captured from a real X
//     clipboard (xclip), against today's road that decoded on the main thread. Goal: < 50 ms.
//  3. Clipboard change to the file on a real sshd, for a 2560 x 1440 screenshot, against the
//     floor: the encode alone plus a warm `ssh ... 'cat > file'` of the same bytes. Goal: at
//     most the floor + 150 ms. Needs root (the sshd fixture makes an account); skipped without.
//
//   build/bench_capture_road [runs]
#include "App/CaptureRoad.h"
#include "App/FakeDesktopRoad.h"
#include "App/FakeWindowRouter.h"
#include "App/SettingsController.h"
#include "Paste/HotkeyCenter.h"
#include "Main/AppCore.h"
#include "Platform/Linux/LinuxMachineInfoSource.h"
#include "Platform/WakeSignal.h"
#include "Storage/DataLayout.h"
#include "Uploads/UploaderReceiverTransport.h"
#include "WebService/WebServiceSession.h"
#include "fixtures/FakeCompositor.h"
#include "Capture/ClipboardWatcher.h"
#include "Capture/ImageStore.h"
#include "Capture/Sequencer.h"
#include "Capture/ShotStore.h"
#include "Storage/Settings.h"
#include "Platform/Linux/X11/QtClipboard.h"
#include "Servers/ServerRegistry.h"
#include "Storage/Paths.h"
#include "Storage/StateStore.h"
#include "Transfer/ReceiverClient.h"
#include "Transfer/ChildProcess.h"
#include "Uploads/Uploader.h"
#include "Uploads/UploaderSshdKit.h"
#include "fixtures/FakeAccessibility.h"
#include "fixtures/FakeFrontWindow.h"
#include "fixtures/FakeDesktopHotkeys.h"
#include "fixtures/FakeGlobalHotkeys.h"
#include "fixtures/FakeLaunchItems.h"
#include "fixtures/ScriptedCaptureGate.h"
#include "fixtures/RecordingKeyInjector.h"
#include "fixtures/SshdServer.h"
#include "fixtures/TestEnv.h"
#include "fixtures/Xclip.h"
#include "fixtures/XvfbServer.h"
#include "ScreenGrab.h"
#include "Storage/Log.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

using namespace ScreenGrab;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// A fresh store in its own folder, as a first capture finds it.
struct Store3 {
    std::unique_ptr<StateStore> state;
    std::unique_ptr<Sequencer> sequencer;
    std::unique_ptr<ShotStore> shots;
    explicit Store3(const QString& data)
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        state = std::make_unique<StateStore>(Store(DataLayout(data)));
        sequencer = std::make_unique<Sequencer>(Store(DataLayout(data)), now);
        shots = std::make_unique<ShotStore>(*state, *sequencer, now);
    }
};

// --- 1. the whole capture against convert --------------------------------------------------

void wholeCapture(const QString& dir, const QString& file, const QByteArray& bytes, int runs)
{
    std::vector<double> capture, convert, fastDecode, qtDecode, encoding, storing;
    const Settings settings;
    for (int i = 0; i < runs; ++i) {
        {
            Store3 store(dir + QStringLiteral("/whole-%1").arg(i));
            QElapsedTimer timer;
            timer.start();
            // As the capture queue's worker decodes it: scaled to the long side as it is decoded.
            QImage image = ImageStore::decode(bytes, "png", settings.maxLongSide);
            const double decoded = msSince(timer);
            const std::optional<StoredImage> stored = ShotStore::encode(std::move(image), settings);
            const double encoded = msSince(timer);
            const auto outcome = store.shots->place(stored, settings, true, Clock::system().moment());
            capture.push_back(msSince(timer));
            fastDecode.push_back(decoded);
            encoding.push_back(encoded - decoded);
            storing.push_back(capture.back() - encoded);
            if (outcome.kind != ShotStore::Handled::Kind::saved)
                std::fprintf(stderr, "capture not saved: %s\n", qPrintable(outcome.reason));
        }
        {
            QElapsedTimer timer;
            timer.start();
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer, "png");
            const QImage image = reader.read();
            qtDecode.push_back(msSince(timer));
        }
        {
            QElapsedTimer timer;
            timer.start();
            const auto r = SshdServer::run("convert", {file, "-resize", "2560x1440", dir + "/convert-out.png"}, {}, 120000);
            convert.push_back(msSince(timer));
            if (r.exitCode != 0)
                std::fprintf(stderr, "convert failed: %s\n", r.err.constData());
        }
    }
    // The first capture of the process meets fresh memory and code.
    const double first = capture.front();
    const double c = median(capture);
    const double r = median(convert);
    std::printf("1. whole 5K capture (decode, scale, encode, write): %.0f ms; convert -resize: %.0f ms; "
                "ratio %.3f (goal <= 0.10): %s\n",
                c, r, c / r, c / r <= 0.10 ? "met" : "MISSED");
    std::printf("   the first capture %.0f ms, ratio %.3f (goal <= 0.10): %s\n", first, first / r,
                first / r <= 0.10 ? "met" : "MISSED");
    std::printf("   decode scaled as it goes %.0f ms (Qt's reader, full size, %.0f ms, ratio %.2f); fingerprint, rows "
                "and PNG %.0f ms; file and state.json written %.0f ms\n",
                median(fastDecode), median(qtDecode), median(fastDecode) / median(qtDecode), median(encoding),
                median(storing));
}

// --- 2. the main thread's longest stall ------------------------------------------------------

// The longest gap between the main loop's 1 ms ticks while `busy` holds.
double longestStall(const std::function<void()> start, const std::function<bool()>& done)
{
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    QElapsedTimer since;
    double longest = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longest = std::max(longest, msSince(since));
        since.restart();
    });
    // The clock starts at a tick, so the first gap is a real one.
    TestEnv::runEventsUntil([] { return false; }, 50);
    since.start();
    probe.start();
    start();
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    longest = std::max(longest, msSince(since));
    probe.stop();
    return longest;
}

// The system's clocks, both put ahead by `skewMs`: each run is past the watcher's grace and the
// one-second rule of the run before.
class SkewedClock final : public Clock {
public:
    qint64 skewMs = 0;
    QDateTime now() const override { return Clock::system().now().addMSecs(skewMs); }
    qint64 elapsedMs() const override { return Clock::system().elapsedMs() + skewMs; }
    ClockTimer* timer(QObject* parent) const override { return Clock::system().timer(parent); }
};

// Another program's copy of the file, served until the next one takes the clipboard.
std::unique_ptr<Xclip> copyImage(const QString& file)
{
    auto xclip = std::make_unique<Xclip>(file, QStringLiteral("image/png"));
    xclip->started();
    return xclip;
}

// Variants of one screenshot, each different enough to be a new shot.
QStringList variants(const QString& dir, const QByteArray& bytes, int count)
{
    QStringList files;
    QImage image = ImageStore::decode(bytes, "png");
    for (int i = 0; i < count; ++i) {
        QPainter painter(&image);
        painter.fillRect(40 + 300 * i, 2000, 1200, 600, QColor::fromHsv((i * 67) % 360, 200, 180));
        painter.end();
        const QString file = dir + QStringLiteral("/variant-%1.png").arg(i);
        writeFile(file, png(image));
        files << file;
    }
    return files;
}

// The registry's server work in the benchmark: nothing connects, nothing is written.
class IdleFlow : public RegistryFlow {
public:
    ConnectFlow::Outcome connect(const Server&, const std::optional<QString>&, PasswordLogin::Secret,
                                 const QList<Server>&, const StageFunction&, const CancelToken&) override
    {
        return ConnectFlow::Outcome();
    }
    FlowResult<InstallScript::UninstallResult> uninstall(const Server&, bool, PasswordLogin::Secret) override
    {
        return FlowError{QString()};
    }
    FlowResult<QMap<QString, bool>> applyRules(const Server&, const QStringList&, PasswordLogin::Secret) override
    {
        return FlowError{QString()};
    }
    void closeSharedConnection(const Server&) override {}
    std::optional<QString> writeSshConfig(const QList<Server>&) override { return std::nullopt; }
};

struct Fakes {
    FakeGlobalHotkeys hotkeys;
    FakeDesktopHotkeys desktopHotkeys;
    RecordingKeyInjector keys;
    FakeFrontWindow front;
    FakeAccessibility accessibility;
    FakeLaunchItems launchItems;
    LinuxMachineInfoSource machine;
    FakeCompositor compositor;
    WakeSignal wake;
    FakeDesktopRoad road;
    FakeWindowRouter router;
    WebServiceSession webService;
};

// The program's objects over the real clipboard and receiver, the rest faked; capture on.
std::unique_ptr<AppCore> coreOver(QtClipboard& clipboard, Fakes& fakes, const Clock& clock, const QString& data)
{
    const PlatformServices platform{.clipboard = clipboard,
                                    .hotkeys = fakes.hotkeys,
                                    .desktopHotkeys = fakes.desktopHotkeys,
                                    .keys = fakes.keys,
                                    .frontWindow = fakes.front,
                                    .accessibility = fakes.accessibility,
                                    .launchItems = fakes.launchItems,
                                    .machine = fakes.machine,
                                    .compositor = fakes.compositor,
                                    .wake = fakes.wake,
                                    .clock = clock,
                                    .unshiftedKeysym = [](quint32, quint32 keysym) { return keysym; },
                                    .waylandSession = false,
                                    .road = fakes.road};
    UpdaterEnvironment updater = UpdaterEnvironment::system();
    updater.runsAsBundle = false;
    AppCore::Outside outside{
        .launch = {.applies = false, .isAgent = false, .relaunchFlag = DataLayout(data).relaunchFlag(), .program = QString()},
        .updater = updater,
        .registryFlow = std::make_shared<IdleFlow>(),
        .transport = std::make_shared<UploaderReceiverTransport>(DataLayout(data).sshConfig()),
        .sessions = [] { return QList<SSHSession>(); },
        .sessionsUnder = {},
        .typing = Typist::Timing(),
        .local = TestEnv::localSystem(),
        .openUrl = [](const QUrl&) {}};
    auto core = std::make_unique<AppCore>(Store(DataLayout(data)), platform, std::move(outside), fakes.webService,
                                          fakes.router);
    core->road.start();
    core->hotkeys.install(core->settings.settings());
    return core;
}

void mainThreadStall(const QString& dir, const QByteArray& bytes, int runs)
{
    const QStringList files = variants(dir, bytes, 2 * runs);
    QtClipboard clipboard;
    std::vector<double> road, reference;
    int next = 0;
    {
        Fakes fakes;
        SkewedClock clock;
        const std::unique_ptr<AppCore> core = coreOver(clipboard, fakes, clock, dir + "/stall-data");
        for (int i = 0; i < runs; ++i) {
            clock.skewMs += 200'000;
            const qsizetype before = core->shots.shots().size();
            std::unique_ptr<Xclip> xclip;
            road.push_back(longestStall([&] { xclip = copyImage(files[next++]); },
                                        [&] { return core->shots.shots().size() > before && core->road.isIdle(); }));
        }
    }
    {
        // Today's road: decoded, scaled and encoded by the watcher's callback on the main thread.
        Store3 store(dir + "/stall-reference");
        SkewedClock clock;
        ScriptedCaptureGate gate;
        ClipboardWatcher watcher(
            clipboard, gate, [&](QImage image) { store.shots->handle(std::move(image), Settings(), true, clock.moment()); },
            clock);
        watcher.start(500);
        for (int i = 0; i < runs; ++i) {
            clock.skewMs += 200'000;
            const qsizetype before = store.shots->shots().size();
            std::unique_ptr<Xclip> xclip;
            reference.push_back(longestStall([&] { xclip = copyImage(files[next++]); },
                                             [&] { return store.shots->shots().size() > before; }));
        }
    }
    std::printf("2. longest main-thread stall while a 5K screenshot is captured: %.0f ms (goal < 50): %s; "
                "decoding on the main thread: %.0f ms; ratio %.3f\n",
                median(road), median(road) < 50 ? "met" : "MISSED", median(reference), median(road) / median(reference));
}

// --- 3. clipboard change to the file on the server ---------------------------------------

void toTheServer(const QString& dir, const QByteArray& bytes, int runs)
{
    SshdServer sshd;
    if (!sshd.start()) {
        std::printf("3. skipped: %s%s\n", qPrintable(sshd.skipReason()), qPrintable(sshd.error()));
        return;
    }
    const QString data = TestEnv::dataDirectory();
    QString publicLine;
    Server server;
    if (!UploaderSshdKit::writeProgramSide(TestEnv::layout(), {&sshd}, {}, &publicLine).isEmpty()
        || !UploaderSshdKit::installReceiver(sshd, QStringLiteral(YENDAR_SOURCE_DIR), publicLine, "bench", server).isEmpty()
        || !sshd.writeAuthorizedKeys(sshd.authorizedKeys() + sshd.ownPublicLine().toUtf8() + '\n')
        || !UploaderSshdKit::writeProgramSide(TestEnv::layout(), {&sshd}, {server}, nullptr).isEmpty()) {
        std::printf("3. skipped: the receiver could not be laid out\n");
        return;
    }
    {
        StateStore seed{Store(DataLayout(data))};
        seed.save(QList<Server>{server});
    }

    // Distinct 2560 x 1440 screenshots: windows of the 5K grab.
    const QImage grab = ImageStore::decode(bytes, "png");
    QStringList files;
    std::vector<QImage> images;
    for (int i = 0; i <= runs; ++i) {
        images.push_back(grab.copy(200 * i, 100 * i, 2560, 1440));
        files << dir + QStringLiteral("/window-%1.png").arg(i);
        writeFile(files.last(), png(images.back()));
    }

    QtClipboard clipboard;
    Fakes fakes;
    SkewedClock clock;
    const std::unique_ptr<AppCore> core = coreOver(clipboard, fakes, clock, data);
    const ChildProcess ssh = ChildProcess::ssh();
    const QString socket = dir + "/floor.sock";
    QStringList floor = sshd.sshArguments();
    floor.replaceInStrings(QStringLiteral("ControlPath=none"), QStringLiteral("ControlPath=") + socket);
    floor = QStringList{"-o", "ControlMaster=auto", "-o", "ControlPersist=10m"} + floor;

    std::vector<double> road, encode, cat;
    for (int i = 0; i <= runs; ++i) {
        clock.skewMs += 200'000;
        const qsizetype before = core->shots.shots().size();
        QElapsedTimer timer;
        timer.start();
        auto xclip = copyImage(files[i]);
        const auto arrived = [&] {
            if (core->shots.shots().size() <= before)
                return false;
            const Shot shot = core->shots.shots().last();
            return shot.uploads.value(server.idText()).state == Upload::State::done;
        };
        TestEnv::runEventsUntil(arrived, 60000);
        const double took = msSince(timer);
        const Shot shot = core->shots.shots().last();
        const QByteArray stored = readFile(shot.localPath);
        if (!arrived() || readFile(UploaderSshdKit::remoteFile(sshd, shot.name)) != stored) {
            std::printf("3. failed: the shot did not arrive whole\n");
            return;
        }
        xclip.reset();

        QElapsedTimer step;
        step.start();
        const auto encoded = ShotStore::encode(images[size_t(i)], Settings());
        const double encodeMs = msSince(step);
        step.restart();
        const CommandResult sent = ssh.run(floor + QStringList{"cat > floor.png"}, encoded->data, 60);
        const double catMs = msSince(step);
        if (sent.status != 0)
            std::fprintf(stderr, "cat failed: %s\n", qPrintable(sent.stdErr));
        // The first run opens both shared connections.
        if (i == 0)
            continue;
        road.push_back(took);
        encode.push_back(encodeMs);
        cat.push_back(catMs);
    }
    ReceiverClient(data + "/ssh_config").closeSharedConnection(server);
    ChildProcess::ssh().run(QStringList{"-o", "ControlPath=" + socket, "-O", "exit", "127.0.0.1"}, std::nullopt, 10);
    const double floorMs = median(encode) + median(cat);
    std::printf("3. 2560x1440 screenshot, clipboard change to the file on the server: %.0f ms; floor %.0f ms "
                "(encode %.0f + warm ssh cat %.0f); above the floor by %.0f ms (goal <= 150): %s\n",
                median(road), floorMs, median(encode), median(cat), median(road) - floorMs,
                median(road) - floorMs <= 150 ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    GrabbedScreen screen;
    if (!screen.open(argc, argv))
        return 1;
    const QTemporaryDir& dir = screen.dir;
    const QByteArray& grab = screen.grab;
    ::setenv("YENDAR_DATA", QFile::encodeName(dir.path() + "/data").constData(), 1);
    Log::open(TestEnv::layout().logFile());
    std::printf("a %s screen grab of %lld bytes, %d runs each, medians\n", "5120x2880", (long long)grab.size(), runs);
    wholeCapture(dir.path(), dir.path() + "/grab5k.png", grab, runs);
    mainThreadStall(dir.path(), grab, runs);
    toTheServer(dir.path(), grab, runs);
    return 0;
}
