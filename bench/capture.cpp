// Capture road timings: each step of turning a clipboard screenshot into a stored shot, with
// the peak memory it takes, and in the same run ImageMagick's `convert -resize` of the same
// 5K input as the reference. The goal: a whole 5K capture in at most 0.05 x the convert time.
//
//   build/bench_capture --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "Core/Clock.h"
#include "Capture/Fingerprint.h"
#include "Capture/ImageStore.h"
#include "Capture/Sequencer.h"
#include "Capture/ShotStore.h"
#include "Storage/AtomicFile.h"
#include "Storage/Json.h"
#include "Storage/Settings.h"
#include "Storage/StateStore.h"
#include "Storage/DataLayout.h"
#include "Storage/Store.h"
#include "fixtures/TestImages.h"

#include "QtBenchmark.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <functional>
#include <map>

namespace {

struct Input {
    QImage image;
    QByteArray clipboardPng; // what a screenshot tool puts on the clipboard (zlib default level)
    QString file;            // the same PNG on disk, for convert
};

const Input& input(int which)
{
    static std::map<int, Input> inputs;
    auto it = inputs.find(which);
    if (it != inputs.end())
        return it->second;
    Input in;
    switch (which) {
    case 0: in.image = TestImages::uiLike({2560, 1440}); break;
    case 1: in.image = TestImages::uiLike({5120, 2880}); break;
    default: in.image = TestImages::noise({3840, 2160}, 42); break;
    }
    in.clipboardPng = TestImages::png(in.image);
    in.file = scratch().path() + QStringLiteral("/input-%1.png").arg(which);
    QFile file(in.file);
    if (file.open(QIODevice::WriteOnly))
        file.write(in.clipboardPng);
    return inputs.emplace(which, std::move(in)).first->second;
}

const char* inputName(int which)
{
    static const char* const names[] = {"ui2560x1440", "ui5120x2880", "noise3840x2160"};
    return names[which];
}

long rssKiB(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(static_cast<int>(qstrlen(key))).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Peak resident memory that one run of fn adds, in MiB: freed memory is returned first and
// the kernel's high-water mark is reset, so earlier steps do not hide this one's peak.
double peakMiB(const std::function<void()>& fn)
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    const long base = rssKiB("VmRSS:");
    fn();
    return static_cast<double>(rssKiB("VmHWM:") - base) / 1024.0;
}

void setLabels(benchmark::State& state, int which, const std::function<void()>& once)
{
    state.SetLabel(inputName(which));
    state.counters["peak_MiB"] = peakMiB(once);
}

QImage scaledFor(int which)
{
    QImage work = ImageStore::working(ImageStore::decode(input(which).clipboardPng));
    if (std::max(work.width(), work.height()) > 2560)
        work = ImageStore::resized(work, 2560);
    return work;
}

void BM_Decode(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    const QByteArray& bytes = input(which).clipboardPng;
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageStore::decode(bytes));
    setLabels(state, which, [&] { benchmark::DoNotOptimize(ImageStore::decode(bytes)); });
}

void BM_Scale(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    const QImage work = ImageStore::working(ImageStore::decode(input(which).clipboardPng));
    const auto run = [&] {
        if (std::max(work.width(), work.height()) > 2560)
            benchmark::DoNotOptimize(ImageStore::resized(work, 2560));
    };
    for (auto _ : state)
        run();
    setLabels(state, which, run);
}

// The cost that keeping images opaque or premultiplied avoids.
void BM_ScaleUnpremultipliedArgb(benchmark::State& state)
{
    const QImage decoded = ImageStore::decode(input(1).clipboardPng).convertToFormat(QImage::Format_ARGB32);
    for (auto _ : state)
        benchmark::DoNotOptimize(decoded.scaled(2560, 1440, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    state.SetLabel(inputName(1));
}

void BM_Fingerprint(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    const QImage work = scaledFor(which);
    for (auto _ : state)
        benchmark::DoNotOptimize(Fingerprint::compute(work));
    setLabels(state, which, [&] { benchmark::DoNotOptimize(Fingerprint::compute(work)); });
}

void BM_EncodePng(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    const QImage work = scaledFor(which);
    qint64 bytes = 0;
    for (auto _ : state)
        bytes = ImageStore::encodeAs(work, "png").size();
    setLabels(state, which, [&] { benchmark::DoNotOptimize(ImageStore::encodeAs(work, "png")); });
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_EncodeJpeg(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    const QImage work = scaledFor(which);
    qint64 bytes = 0;
    for (auto _ : state)
        bytes = ImageStore::encodeAs(work, "jpg", 0.85).size();
    setLabels(state, which, [&] { benchmark::DoNotOptimize(ImageStore::encodeAs(work, "jpg", 0.85)); });
    state.counters["bytes"] = static_cast<double>(bytes);
}

// The zlib level of shot PNGs: size against time on the UI-like 2560 x 1440 screenshot.
// CPU time is that of all threads, the figure that counts on a busy machine.
void BM_PngLevel(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    const QImage work = scaledFor(static_cast<int>(state.range(1)));
    qint64 bytes = 0;
    for (auto _ : state)
        bytes = ImageStore::encodePng(work, level).size();
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetLabel(inputName(static_cast<int>(state.range(1))));
}

// Qt's own PNG writer (libpng) on the same image, for comparison.
void BM_QtPngWriter(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    const QImage work = scaledFor(0);
    qint64 bytes = 0;
    for (auto _ : state)
        bytes = ImageStore::encodePngWithQt(work, level).size();
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetLabel(inputName(0));
}

void BM_Hash(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    const QByteArray data = ImageStore::encodeAs(scaledFor(which), "png");
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageStore::md5(data));
    state.SetLabel(inputName(which));
}

void BM_Write(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    const QByteArray data = ImageStore::encodeAs(scaledFor(which), "png");
    const QString path = scratch().path() + QStringLiteral("/shots/2025-03-02/20250302-090503-1.png");
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageStore::write(data, path));
    state.SetLabel(inputName(which));
}

// The opaque check and the switch to RGB32 (or premultiplied ARGB).
void BM_Working(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    const QImage decoded = ImageStore::decode(input(which).clipboardPng);
    for (auto _ : state) {
        state.PauseTiming();
        QImage copy = decoded.copy(); // a sole owner, as the clipboard's decoded image is
        state.ResumeTiming();
        benchmark::DoNotOptimize(ImageStore::working(std::move(copy)));
    }
    state.SetLabel(inputName(which));
}

// ShotStore::handle on a decoded image: working copy, scale, fingerprint, encode, hash,
// write and persist of a one-shot state.json. This is the capture the goal is about.
void BM_Handle(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    const QImage decoded = ImageStore::decode(input(which).clipboardPng);
    const Settings settings;
    static int round = 0; // a fresh data directory for every capture, across runs
    const auto once = [&] {
        const QString data = scratch().path() + QStringLiteral("/handle-%1").arg(++round);
        StateStore stateStore{Store(DataLayout(data))};
        Sequencer sequencer(Store(DataLayout(data)), QDateTime::currentDateTimeUtc());
        ShotStore store(stateStore, sequencer, QDateTime::currentDateTimeUtc());
        QImage image = decoded.copy();
        const auto result = store.handle(std::move(image), settings, true, Clock::system().moment());
        if (result.kind != ShotStore::Handled::Kind::saved)
            std::fprintf(stderr, "handle: %s\n", qPrintable(result.reason));
    };
    for (auto _ : state) {
        state.PauseTiming();
        const QString data = scratch().path() + QStringLiteral("/handle-%1").arg(++round);
        auto stateStore = std::make_unique<StateStore>(Store(DataLayout(data)));
        auto sequencer = std::make_unique<Sequencer>(Store(DataLayout(data)), QDateTime::currentDateTimeUtc());
        auto store = std::make_unique<ShotStore>(*stateStore, *sequencer, QDateTime::currentDateTimeUtc());
        QImage image = decoded.copy();
        state.ResumeTiming();
        const auto result = store->handle(std::move(image), settings, true, Clock::system().moment());
        benchmark::DoNotOptimize(result);
        if (result.kind != ShotStore::Handled::Kind::saved) {
            state.SkipWithError("not saved");
            break;
        }
    }
    setLabels(state, which, once);
}

// persist() with 500 shots, each with a fingerprint and two upload records.
void BM_Persist500(benchmark::State& state)
{
    const QString data = scratch().path() + QStringLiteral("/persist");
    StateStore stateStore{Store(DataLayout(data))};
    ShotSection section;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QImage sample = TestImages::uiLike({640, 400});
    const auto stored = ImageStore::encode(sample, 2560, 5'000'000, 0.85);
    const QString servers[] = {QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                               QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()};
    {
        // Fill the list through the store's own path, so fingerprints are stored as it stores them.
        Sequencer sequencer(Store(DataLayout(data)), now);
        ShotStore store(stateStore, sequencer, now);
        store.handle(sample, Settings(), true, Clock::system().moment());
        Shot proto = store.shots().last();
        QList<Shot> shots;
        for (int i = 0; i < 500; ++i) {
            Shot shot = proto;
            shot.n = i + 1;
            shot.ts = now.addSecs(i * 10);
            for (const QString& server : servers)
                shot.uploads.insert(server, Upload{Upload::State::done, QStringLiteral("/home/user/yendar/") + shot.name,
                                                   std::nullopt, shot.ts});
            shots.append(shot);
        }
        section.shots = shots;
    }
    for (auto _ : state)
        stateStore.save(section);
    // Where the time goes: building the JSON tree, serialising it, the atomic write.
    {
        QElapsedTimer timer;
        timer.start();
        const QJsonObject tree = stateStore.state().toJson();
        const qint64 treeNs = timer.nsecsElapsed();
        const QByteArray text = Json::encode(tree);
        const qint64 encodeNs = timer.nsecsElapsed() - treeNs;
        AtomicFile::write(data + QStringLiteral("/state-copy.json"), text);
        const qint64 writeNs = timer.nsecsElapsed() - treeNs - encodeNs;
        state.counters["toJson_ms"] = static_cast<double>(treeNs) / 1e6;
        state.counters["encode_ms"] = static_cast<double>(encodeNs) / 1e6;
        state.counters["write_ms"] = static_cast<double>(writeNs) / 1e6;
    }
    QFile file(data + QStringLiteral("/state.json"));
    file.open(QIODevice::ReadOnly);
    const QByteArray json = file.readAll();
    state.counters["state_json_bytes"] = static_cast<double>(json.size());
    // What the same file would weigh with each number array on one line.
    QString compact = QString::fromUtf8(json);
    static const QRegularExpression array(QStringLiteral("\\[[-0-9.e,\\s]*\\]"));
    QString out;
    qsizetype last = 0;
    for (auto it = array.globalMatch(compact); it.hasNext();) {
        const auto m = it.next();
        out += compact.mid(last, m.capturedStart() - last);
        out += m.captured().remove(QRegularExpression(QStringLiteral("\\s+"))).replace(QLatin1Char(','), QStringLiteral(", "));
        last = m.capturedEnd();
    }
    out += compact.mid(last);
    state.counters["one_line_fingerprints_bytes"] = static_cast<double>(out.toUtf8().size());
    (void)stored;
}

// The capture's decode: scaled to the long side as the rows come.
void BM_DecodeFitted(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    const QByteArray& bytes = input(which).clipboardPng;
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageStore::decode(bytes, "png", 2560));
    setLabels(state, which, [&] { benchmark::DoNotOptimize(ImageStore::decode(bytes, "png", 2560)); });
}

// decode + encode(): everything between the clipboard bytes and the file contents, as the
// capture queue's worker does it.
void BM_DecodeAndEncode(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    const QByteArray& bytes = input(which).clipboardPng;
    const auto run = [&] {
        benchmark::DoNotOptimize(ImageStore::encode(ImageStore::decode(bytes, "png", 2560), 2560, 5'000'000, 0.85));
    };
    for (auto _ : state)
        run();
    setLabels(state, which, run);
}

// The reference: ImageMagick scaling the same 5K file to a 2560 x 1440 PNG.
void BM_ConvertReference(benchmark::State& state)
{
    const Input& in = input(1);
    const QString out = scratch().path() + QStringLiteral("/convert-out.png");
    for (auto _ : state) {
        QProcess convert;
        convert.start(QStringLiteral("convert"), {in.file, QStringLiteral("-resize"), QStringLiteral("2560x1440"), out});
        if (!convert.waitForFinished(120'000) || convert.exitCode() != 0) {
            state.SkipWithError("convert failed");
            break;
        }
    }
    state.SetLabel(inputName(1));
}

} // namespace

BENCHMARK(BM_Decode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeFitted)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Scale)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ScaleUnpremultipliedArgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fingerprint)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePng)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_EncodeJpeg)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngLevel)->ArgsProduct({{1, 2, 3, 4, 6, 9}, {0}})->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_QtPngWriter)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Hash)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Working)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Handle)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Persist500)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeAndEncode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertReference)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return runQtBenchmarks(argc, argv);
}
