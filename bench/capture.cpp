// Capture road timings: each step of turning a clipboard screenshot into a stored shot, with
// the peak memory it takes, and in the same run ImageMagick's `convert -resize` of the same
// 5K input as the reference. The goal: a whole 5K capture in at most 0.05 x the convert time.
//
//   build/bench_capture --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "Capture/Fingerprint.h"
#include "Capture/ImageStore.h"
#include "fixtures/TestImages.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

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

QTemporaryDir& scratch()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/yendar-bench-XXXXXX"));
    return dir;
}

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
    const QImage decoded = ImageStore::decode(input(which).clipboardPng);
    const auto run = [&] {
        const QImage work = ImageStore::working(decoded);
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

// decode + encode(): everything between the clipboard bytes and the file contents.
void BM_DecodeAndEncode(benchmark::State& state)
{
    const int which = static_cast<int>(state.range(0));
    const QByteArray& bytes = input(which).clipboardPng;
    const auto run = [&] {
        benchmark::DoNotOptimize(ImageStore::encode(ImageStore::decode(bytes), 2560, 5'000'000, 0.85));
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
BENCHMARK(BM_Scale)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleUnpremultipliedArgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fingerprint)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePng)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeJpeg)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngLevel)->ArgsProduct({{0, 1, 2, 3, 6, 9}, {0}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hash)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndEncode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertReference)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("YENDAR_DATA", QFile::encodeName(scratch().path() + QStringLiteral("/data")));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
